// Stats and attributes read ahead in threads for a search against the same directory read one
// entry at a time: the records kept and the find data agree, for every kind of entry and value,
// and the stats read ahead stand for the entries only while nothing can have changed them.
#include "machine/hostfs/attribute_read_ahead.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "machine/hostfs/dos_attributes.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/machine.hpp"
#include "support/dos_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::DosFixture;
using testing_support::FindRow;

constexpr int DRIVE_C = 2;
constexpr int FILLERS = 140;  // enough entries for a search to read ahead

void set_xattr(const fs::path& p, const char* key, const std::string& value) {
    ASSERT_EQ(::setxattr(p.c_str(), key, value.data(), value.size(), 0), 0) << p << " " << key;
}

// The awkward entries, and fillers beside them; each name with the attributes a search shows.
struct Entry {
    const char* host;
    const char* dos;
    uint8_t attributes;
};
const Entry SPECIAL[] = {
    {"HID.TXT", "HID.TXT", 0x22},
    {"SYS.TXT", "SYS.TXT", 0x24},
    {"CLEAR.TXT", "CLEAR.TXT", 0x00},      // archive clear, its stamp as the file is
    {"STALE.TXT", "STALE.TXT", 0x20},      // archive clear, the file changed since
    {"NOSTAMP.TXT", "NOSTAMP.TXT", 0x22},  // archive clear, no stamp
    {"JUNK.TXT", "JUNK.TXT", 0x20},        // malformed values: as without one
    {"BARE.TXT", "BARE.TXT", 0x20},
    {"ZZ.TXT", "ZZ.TXT", 0x20},
    {"BLOB.TXT", "BLOB.TXT", 0x26},        // the text, a NUL and a blob
    {"BIG.TXT", "BIG.TXT", 0x20},          // longer than is read: as without one
    {"RO.TXT", "RO.TXT", 0x21},
    {".dotfile", "DOT~", 0x22},  // an alias: DOT~ and a hash
    {"HIDDIR", "HIDDIR", 0x12},
    {"PIPE", "PIPE", 0x04},                // no archive: it cannot be opened
    {"LINK.TXT", "LINK.TXT", 0x22},        // its target's
    {"dangling", "DANGLING", 0x00},
};

void make_tree(testing_support::TempTree& t) {
    for (int i = 0; i < FILLERS; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%03d.TXT", i);
        fs::path p = t.file(name, std::string(static_cast<size_t>(i), 'x'));
        if (i % 3 == 0) set_xattr(p, machine::DOSATTRIB_XATTR, i % 2 ? "0x20" : "0x22");
    }
    set_xattr(t.file("HID.TXT", "h"), machine::DOSATTRIB_XATTR, "0x22");
    set_xattr(t.file("SYS.TXT", "s"), machine::DOSATTRIB_XATTR, "0x24");
    fs::path clear = t.file("CLEAR.TXT", "c");
    set_xattr(clear, machine::DOSATTRIB_XATTR, "0x00");
    struct stat st{};
    ASSERT_EQ(::stat(clear.c_str(), &st), 0);
    set_xattr(clear, machine::STAMP_XATTR, machine::file_stamp(st));
    fs::path stale = t.file("STALE.TXT", "s");
    set_xattr(stale, machine::DOSATTRIB_XATTR, "0x00");
    set_xattr(stale, machine::STAMP_XATTR, "1.000000000 1 1");
    set_xattr(t.file("NOSTAMP.TXT"), machine::DOSATTRIB_XATTR, "0x02");
    set_xattr(t.file("JUNK.TXT"), machine::DOSATTRIB_XATTR, "junk");
    set_xattr(t.file("BARE.TXT"), machine::DOSATTRIB_XATTR, "0x");
    set_xattr(t.file("ZZ.TXT"), machine::DOSATTRIB_XATTR, "0xZZ");
    set_xattr(t.file("BLOB.TXT"), machine::DOSATTRIB_XATTR, std::string("0x26\0", 5) + std::string(200, '\x01'));
    set_xattr(t.file("BIG.TXT"), machine::DOSATTRIB_XATTR, "0x22" + std::string(2000, ' '));
    fs::path ro = t.file("RO.TXT");
    fs::permissions(ro, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    t.file(".dotfile");
    set_xattr(t.dir("HIDDIR"), machine::DOSATTRIB_XATTR, "0x32");
    ASSERT_EQ(::mkfifo((t.root / "PIPE").c_str(), 0644), 0);
    fs::create_symlink("HID.TXT", t.root / "LINK.TXT");
    fs::create_symlink(t.root / "nothing-here", t.root / "dangling");
}

// What a search does at one entry: its target examined, or the stat read ahead taken, then its
// attributes read and kept.
struct Read {
    bool found = false;
    uint8_t attributes = 0;
    struct stat st{};
};
Read read_entry(machine::HostState& files, const machine::HostDir& dir, const machine::DirListing& listing,
                size_t index, const struct stat* ahead = nullptr) {
    const machine::ListedEntry& e = listing.entries[index];
    machine::EntryTarget t;
    if (ahead) {
        t.st = *ahead;
        t.kind = machine::kind_of(t.st);
    } else if (machine::examine_entry(dir, e, t) != 0) {
        return {};
    }
    machine::KeptAttributes* kept = &listing.kept[index];
    if (t.target) return {true, machine::read_attributes(files, t.target.fd, "", t.st, t.kind, e.host, kept), t.st};
    return {true, machine::read_attributes(files, dir.fd.fd, e.host.c_str(), t.st, t.kind, e.host, kept), t.st};
}

bool same(const machine::KeptAttributes& a, const machine::KeptAttributes& b) {
    return a.valid == b.valid && (!a.valid || (a.ino == b.ino && a.ctime.tv_sec == b.ctime.tv_sec &&
                                               a.ctime.tv_nsec == b.ctime.tv_nsec && a.present == b.present &&
                                               a.bits == b.bits));
}

// Read ahead (with one thread or four) and then searched, or searched alone: the same records
// and the same attributes, also for an entry gone between the reading of the names and the
// search, and with a granularity under which nothing is settled enough to keep.
TEST(AttributeReadAhead, GivesWhatTheSearchAloneKeeps) {
    DosFixture f;
    make_tree(f.tree);
    f.tree.file("GONE.TXT");
    machine::HostState& files = f.ds->m.drives.host;
    machine::HostDir dir;
    ASSERT_EQ(machine::open_dos_dir(f.ds->m, DRIVE_C, {}, 0, dir), 0);
    struct stat root{};
    ASSERT_EQ(::fstat(dir.fd.fd, &root), 0);
    machine::DirListing listing;
    ASSERT_EQ(machine::read_listing(dir.fd.fd, listing), 0);
    ASSERT_EQ(::unlink((f.tree.root / "GONE.TXT").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < listing.entries.size(); ++i) all.push_back(i);
    struct Case {
        const char* name;
        int64_t granularity_ns;
        unsigned lanes;
    };
    const Case cases[] = {
        {"four threads", 1'000'000, 4},
        {"one thread", 1'000'000, 1},
        {"nothing settled", 3'600'000'000'000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files.listings.granularity_ns[root.st_dev] = c.granularity_ns;
        machine::DirListing ahead = listing, alone = listing;
        ahead.kept.assign(listing.entries.size(), {});
        alone.kept.assign(listing.entries.size(), {});
        machine::ReadAhead run{0, listing.entries.size(), {}, {}, 0, {}};
        machine::read_ahead(files, dir, ahead, all, c.granularity_ns, run, c.lanes);
        for (size_t i = 0; i < ahead.entries.size(); ++i) {
            const std::string& host = ahead.entries[i].host;
            bool skipped = host == "GONE.TXT" || host == "LINK.TXT" || host == "dangling";
            bool settled = c.granularity_ns < 1'000'000'000;
            EXPECT_EQ(run.read[i], !skipped) << host;
            EXPECT_EQ(ahead.kept[i].valid, settled && !skipped) << host;
        }
        for (size_t i = 0; i < listing.entries.size(); ++i) {
            const std::string& host = listing.entries[i].host;
            struct stat whole = run.stats[i].whole();
            Read a = read_entry(files, dir, ahead, i, run.read[i] ? &whole : nullptr);
            Read b = read_entry(files, dir, alone, i);
            EXPECT_EQ(a.found, b.found) << host;
            EXPECT_EQ(a.found, host != "GONE.TXT") << host;
            EXPECT_EQ(a.attributes, b.attributes) << host;
            EXPECT_TRUE(same(ahead.kept[i], alone.kept[i])) << host;
            EXPECT_EQ(a.st.st_ino, b.st.st_ino) << host;
            EXPECT_EQ(a.st.st_size, b.st.st_size) << host;
            EXPECT_EQ(a.st.st_mtim.tv_nsec, b.st.st_mtim.tv_nsec) << host;
        }
        EXPECT_EQ(files.without_xattrs.count(root.st_dev), 0u);
    }
}

// Through 4Eh/4Fh, a directory large enough to be read ahead shows every entry with its
// attributes, in its first search and in the next one from what was kept.
TEST(AttributeReadAhead, FindDataOfALargeDirectory) {
    DosFixture f;
    make_tree(f.tree);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the time granularity
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<FindRow> rows = f.find_all("C:\\*.*");
        ASSERT_EQ(rows.size(), static_cast<size_t>(FILLERS) + std::size(SPECIAL));
        for (const Entry& e : SPECIAL) {
            auto it = std::find_if(rows.begin(), rows.end(), [&](const FindRow& r) {
                return r.name == e.dos || (r.name.size() == 8 && r.name.starts_with(e.dos));
            });
            ASSERT_NE(it, rows.end()) << e.dos;
            EXPECT_EQ(it->attributes, e.attributes) << e.host;
        }
        for (int i = 0; i < FILLERS; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "F%03d.TXT", i);
            auto it = std::find_if(rows.begin(), rows.end(), [&](const FindRow& r) { return r.name == name; });
            ASSERT_NE(it, rows.end()) << name;
            EXPECT_EQ(it->attributes, i % 3 == 0 && i % 2 == 0 ? 0x22 : 0x20) << name;
            EXPECT_EQ(it->size, static_cast<uint32_t>(i)) << name;
        }
    }
}

// Stats read ahead stand for the entries only while the search's calls follow one another and
// lately: what the program changes through DOS between two find calls, and what the host
// changed a while before a find call, shows in the find data.
TEST(AttributeReadAhead, ChangesBetweenFindCallsShow) {
    DosFixture f;
    for (int i = 0; i < FILLERS; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%03d.TXT", i);
        f.tree.file(name, std::string(static_cast<size_t>(i), 'x'));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the time granularity
    platform::Near pattern = f.text("C:\\*.*");
    auto size_at = [&](const std::string& name) -> int64_t {
        for (; !f.failed(); f.call(0x4F00))
            if (f.found().name == name) return f.found().size;
        return -1;
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* file;
        int64_t size;
    };
    const Case cases[] = {
        {"written through DOS",
         [&] {
             int h = f.open("C:\\F100.TXT", 2);
             ASSERT_GE(h, 0);
             f.write(h, std::string(300, 'y'));
             f.close(h);
         },
         "F100.TXT", 300},
        {"changed on the host a while before",
         [&] {
             fs::resize_file(f.tree.root / "F110.TXT", 5);
             std::this_thread::sleep_for(std::chrono::milliseconds(150));
         },
         "F110.TXT", 5},
        {"changed on the host just now, with another DOS call before the next find",
         [&] {
             fs::resize_file(f.tree.root / "F120.TXT", 7);
             f.call(0x1900);  // get the current drive: any call but find breaks the chain
         },
         "F120.TXT", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.call(0x4E00, 0, 0x16, pattern);
        ASSERT_FALSE(f.failed());
        c.change();
        f.call(0x4F00);
        EXPECT_EQ(size_at(c.file), c.size);
    }
}

}  // namespace
