// Mutated FAT images, seeded and bounded: each mutation is opened, listed and every file read
// with no fault, and no byte of the image is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "machine/fatimage/fat_entries.hpp"
#include "machine/fatimage/fat_files.hpp"
#include "machine/fatimage/fat_geometry.hpp"
#include "machine/hostfs/dos_attributes.hpp"
#include "support/fat_tools.hpp"

namespace {

using namespace machine;
using testing_support::FatDisk;

constexpr int MUTATIONS_PER_IMAGE = 2500;
constexpr auto TIME_PER_IMAGE = std::chrono::seconds(20);
constexpr size_t MAX_DEPTH = 4, MAX_DIRECTORIES = 64, MAX_FILES = 256;

// Everything a user could reach: the figures, the label, each directory and each file read
// to its end, within bounds, since mutated directories can name each other.
struct Explorer {
    FatVolume& volume;
    size_t directories = 0, files = 0;

    void all() {
        FatSpace space;
        fat_free_space(volume, space);
        std::optional<FatLabel> label;
        fat_label(volume, label);
        directory({});
    }
    void directory(const std::vector<DosKey>& names) {
        if (++directories > MAX_DIRECTORIES) return;
        std::vector<FatEntry> entries;
        if (fat_list(volume, names, entries) != 0) return;
        for (const FatEntry& e : entries) {
            if (e.key.bytes[0] == '.' || !parse_dos_component(dos_text(e.key), false)) continue;
            std::vector<DosKey> path = names;
            path.push_back(e.key);
            FatEntry found;
            fat_lookup(volume, path, found);
            if (e.attributes & attr::DIRECTORY) {
                if (path.size() < MAX_DEPTH) directory(path);
            } else if (++files <= MAX_FILES) {
                read(path);
            }
        }
    }
    void read(const std::vector<DosKey>& path) {
        FatFile f;
        if (fat_open(volume, path, true, false, f) != 0) return;
        uint8_t buffer[4096];
        uint32_t done = 1;
        while (done > 0 && fat_read(volume, f, buffer, sizeof buffer, done) == 0) {
        }
        uint32_t position = 0;
        fat_seek(volume, f, 2, 0, position);
    }
};

// A small image with sub-directories, long names and files of several clusters.
void fill(FatDisk& disk) {
    testing_support::mmd(disk.image, "DIR");
    testing_support::mmd(disk.image, "DIR/INNER");
    disk.put("DIR/INNER/deep file.txt", std::string(3000, 'd'));
    disk.put("DIR/A.TXT", "a");
    disk.put("Long Name Here.doc", std::string(1200, 'l'));
    disk.put("BIG.BIN", std::string(5000, 'b'));
    disk.put("EMPTY", "");
    testing_support::run_tool("mattrib", {"-i", disk.image.string(), "+h", "::/EMPTY"});
}

void fuzz(FatDisk& disk, uint32_t seed) {
    std::string original = disk.bytes();
    FatGeometry g;
    ASSERT_EQ(read_geometry(reinterpret_cast<const uint8_t*>(original.data()), original.size(), g), "");
    // Mutations fall on the boot sector, the FATs, the root and the first data clusters, where
    // the directories lie.
    const uint64_t region = std::min<uint64_t>(original.size(), g.data_offset + 16ull * g.cluster_bytes());
    std::mt19937 random(seed);
    auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
    int fd = ::open(disk.image.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    auto deadline = std::chrono::steady_clock::now() + TIME_PER_IMAGE;
    int done = 0;
    std::string mutated = original, now(original.size(), '\0');
    for (; done < MUTATIONS_PER_IMAGE && std::chrono::steady_clock::now() < deadline; ++done) {
        std::vector<uint64_t> touched;
        auto put = [&](uint64_t at, uint8_t v) {
            mutated[at] = static_cast<char>(v);
            touched.push_back(at);
        };
        for (uint64_t n = 1 + below(6); n > 0; --n) {
            uint64_t at = below(region);
            switch (below(4)) {
                case 0: put(at, static_cast<uint8_t>(below(256))); break;
                case 1: put(at, static_cast<uint8_t>(mutated[at] ^ (1u << below(8)))); break;
                case 2: put(below(64), static_cast<uint8_t>(below(256))); break;  // the BPB
                default: {
                    // The same change in every FAT copy, so that it is met past the comparison.
                    uint64_t in_fat = below(g.table_bytes);
                    uint8_t v = static_cast<uint8_t>(below(256));
                    for (uint32_t copy = 0; copy < g.fat_count; ++copy) put(g.fat_offset + copy * g.fat_bytes + in_fat, v);
                }
            }
        }
        for (uint64_t at : touched) ASSERT_EQ(::pwrite(fd, mutated.data() + at, 1, static_cast<off_t>(at)), 1);
        FatVolume volume;
        volume.path = disk.image.string();
        Explorer{volume}.all();
        ASSERT_EQ(::pread(fd, now.data(), now.size(), 0), static_cast<ssize_t>(now.size()));
        ASSERT_TRUE(now == mutated) << "mutation " << done << " of seed " << seed << " was written to";
        for (uint64_t at : touched) {
            mutated[at] = original[at];
            ASSERT_EQ(::pwrite(fd, original.data() + at, 1, static_cast<off_t>(at)), 1);
        }
    }
    ::close(fd);
    testing::Test::RecordProperty("mutations", done);
}

TEST(FatFuzz, MutatedFat12FloppyIsReadWithoutFaultOrWrite) {
    FatDisk disk(160);
    fill(disk);
    fuzz(disk, 1980);
}

TEST(FatFuzz, MutatedFat16ImageIsReadWithoutFaultOrWrite) {
    FatDisk disk(2400, {"-F", "16", "-s", "1"});
    fill(disk);
    fuzz(disk, 1994);
}

}  // namespace
