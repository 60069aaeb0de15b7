// Crashes part-way through FAT image writes: every operation is stopped after each of its
// writes in turn (all later writes fail, as if the machine had stopped there), and fsck.fat -n
// must then find at most lost clusters and the file being written shorter or absent: never a
// cross-link, another file truncated or a broken directory. A file's FAT and entry are held
// until its close, so the writes of whole copies are stopped too.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include "machine/fatimage/fat_entries.hpp"
#include "machine/fatimage/fat_files.hpp"
#include "support/fat_tools.hpp"

namespace {

// Writes let through before the crash; negative: no crash.
long writes_left = -1;
long writes_seen = 0;

}  // namespace

// The process's pwrite, interposed so that a test can stop the image's writes at any point.
extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    using Real = ssize_t (*)(int, const void*, size_t, off_t);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pwrite"));
    if (writes_left == 0) {
        errno = EIO;
        return -1;
    }
    if (writes_left > 0) --writes_left;
    ++writes_seen;
    return real(fd, buffer, count, offset);
}

namespace {

using namespace machine;
using testing_support::dos_names;
using testing_support::FatDisk;

// What fsck.fat -n may say after a crash: clusters that no file names (reclaimed), a chain
// longer than its file's size (fsck cuts the chain, not the file), FAT copies that differ
// with both intact. Anything else is a complaint.
std::vector<std::string> complaints(const std::string& report) {
    std::vector<std::string> out;
    std::stringstream lines(report);
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        bool fine = line.empty() || line.rfind("fsck.fat ", 0) == 0 || line.rfind("Reclaimed ", 0) == 0 ||
                    line == "Leaving filesystem unchanged." || line.find(" files, ") != std::string::npos ||
                    line == "FATs differ but appear to be intact." || line == "  Using first FAT." ||
                    line.rfind("/", 0) == 0 || line.find("cluster chain length is > ") != std::string::npos ||
                    (line.rfind("  Truncating file to ", 0) == 0 &&
                     previous.find("cluster chain length is > ") != std::string::npos);
        if (!fine) out.push_back(line);
    }
    return out;
}

void write_bytes(FatVolume& v, const std::string& path, uint32_t at, const std::string& data) {
    FatFile f;
    if (fat_open(v, dos_names(path), true, true, f) != 0) return;
    uint32_t position = 0, done = 0;
    fat_seek(v, f, 0, static_cast<int32_t>(at), position);
    fat_write(v, f, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), done);
    fat_flush(v, f);
}

// As the copy engine makes a file: create, writes of at most chunk bytes, the date, the close.
void copy_in(FatVolume& v, const std::string& path, const std::string& data, uint32_t chunk) {
    FatFile f;
    if (fat_create(v, dos_names(path), 0, f) != 0) return;
    for (size_t at = 0; at < data.size(); at += chunk) {
        uint32_t count = static_cast<uint32_t>(std::min<size_t>(chunk, data.size() - at)), done = 0;
        if (fat_write(v, f, reinterpret_cast<const uint8_t*>(data.data() + at), count, done) != 0) break;
    }
    fat_set_file_time(v, f, (14 << 9) | (7 << 5) | 14, 0);
    fat_flush(v, f);
}

TEST(FatCrash, AStopAfterAnyWriteLeavesAtMostLostClusters) {
    FatDisk disk(1440);
    disk.put("GROW.BIN", std::string(1000, 'g'));
    disk.put("Long File Name.txt", std::string(2000, 'l'));
    disk.put("CUT.BIN", std::string(5000, 'c'));
    disk.put("EMPTY", "");
    testing_support::mmd(disk.image, "SUB");
    testing_support::mmd(disk.image, "GONE");
    for (int i = 0; i < 14; ++i) disk.put("SUB/F" + std::to_string(i), "f");  // SUB's cluster is full
    ASSERT_EQ(testing_support::fsck_fat(disk.image).status, 0);
    const std::string base = disk.bytes();

    // A file a case writes, in the order it writes them (mtools' path, what it held before,
    // empty for a new one, and what it holds after).
    struct Written {
        const char* path;
        std::string before, after;
    };
    struct Case {
        const char* name;
        std::function<void(FatVolume&)> operation;
        std::vector<Written> written = {};
    };
    const Case cases[] = {
        {"a write that grows a file", [](FatVolume& v) { write_bytes(v, "GROW.BIN", 1000, std::string(3000, 'G')); }},
        {"a first write", [](FatVolume& v) { write_bytes(v, "EMPTY", 0, std::string(1000, 'e')); }},
        {"a cut", [](FatVolume& v) { write_bytes(v, "CUT.BIN", 1200, ""); }},
        {"a create over a file",
         [](FatVolume& v) {
             FatFile f;
             fat_create(v, dos_names("CUT.BIN"), 0, f);
         }},
        {"a delete with a long name", [](FatVolume& v) { fat_delete(v, dos_names("LONGFI~1.TXT")); }},
        {"a rename in place", [](FatVolume& v) { fat_rename(v, dos_names("LONGFI~1.TXT"), dos_names("SHORT.TXT")); }},
        {"a move into a directory that grows",
         [](FatVolume& v) { fat_rename(v, dos_names("LONGFI~1.TXT"), dos_names("SUB\\MOVED.TXT")); }},
        {"a new directory in a directory that grows",
         [](FatVolume& v) { fat_make_directory(v, dos_names("SUB\\NEWDIR")); }},
        {"a directory removed", [](FatVolume& v) { fat_remove_directory(v, dos_names("GONE")); }},
        {"a new file written",
         [](FatVolume& v) {
             FatFile f;
             if (fat_create(v, dos_names("SUB\\NEW.TXT"), 0, f) != 0) return;
             std::string data(2000, 'n');
             uint32_t done = 0;
             fat_write(v, f, reinterpret_cast<const uint8_t*>(data.data()), 2000, done);
             fat_flush(v, f);
         }},
        {"three files copied in turn into a directory that grows",
         [](FatVolume& v) {
             copy_in(v, "SUB\\ONE.TXT", std::string(1500, '1'), 1024);
             copy_in(v, "SUB\\TWO.TXT", std::string(700, '2'), 1024);
             copy_in(v, "SUB\\THREE.TXT", std::string(3000, '3'), 1024);
         },
         {{"SUB/ONE.TXT", "", std::string(1500, '1')},
          {"SUB/TWO.TXT", "", std::string(700, '2')},
          {"SUB/THREE.TXT", "", std::string(3000, '3')}}},
        {"a copy over a file", [](FatVolume& v) { copy_in(v, "CUT.BIN", std::string(7000, 'C'), 2048); },
         {{"CUT.BIN", std::string(5000, 'c'), std::string(7000, 'C')}}},
    };
    auto restore = [&] {
        std::ofstream f(disk.image, std::ios::binary | std::ios::trunc);
        f.write(base.data(), static_cast<std::streamsize>(base.size()));
        ASSERT_TRUE(f.good());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        writes_seen = 0;
        {
            FatVolume v;
            v.path = disk.image.string();
            c.operation(v);
        }
        const long total = writes_seen;
        ASSERT_GT(total, 0);
        ASSERT_EQ(testing_support::fsck_fat(disk.image).status, 0) << "whole, the operation leaves it clean";
        for (long stop = 0; stop < total; ++stop) {
            SCOPED_TRACE("stopped after " + std::to_string(stop) + " of " + std::to_string(total) + " writes");
            restore();
            FatVolume v;
            v.path = disk.image.string();
            writes_left = stop;
            c.operation(v);
            writes_left = -1;
            testing_support::ToolRun fsck = testing_support::fsck_fat(disk.image);
            EXPECT_EQ(complaints(fsck.output), std::vector<std::string>{}) << fsck.output;
            // The files written before the one under way are whole; that one is as it was,
            // empty or whole; those after it are as they were.
            bool under_way = false;
            for (const Written& w : c.written) {
                std::string dir = std::string(w.path).find('/') == std::string::npos ? "" : "SUB";
                std::string name = std::string(w.path).substr(dir.empty() ? 0 : 4);
                bool present = false;
                for (const testing_support::MdirRow& row : testing_support::mdir(disk.image, dir))
                    present = present || row.name == name;
                std::string now = present ? testing_support::mtype(disk.image, w.path) : "";
                if (!under_way && now == w.after) continue;
                bool as_it_was = now == w.before && present == !w.before.empty();
                EXPECT_TRUE(as_it_was || (!under_way && (now.empty() || now == w.after))) << w.path;
                under_way = true;
            }
            if (!c.written.empty()) {
                EXPECT_EQ(testing_support::mtype(disk.image, "GROW.BIN"), std::string(1000, 'g'));
                EXPECT_EQ(testing_support::mtype(disk.image, "Long File Name.txt"), std::string(2000, 'l'));
            }
        }
    }
}

}  // namespace
