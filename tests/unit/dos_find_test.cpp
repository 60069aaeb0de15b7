// The DOS kernel's directory side through the gateway: 4Eh/4Fh with DOS names, aliases,
// attributes, dates and sizes; 11h volume label; 36h; 0Eh, 19h, 3Bh, 47h and the start
// directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <cstring>
#include <set>

#include "machine/drivefs/drives.hpp"
#include "machine/hostfs/disk_figures.hpp"
#include "machine/machine.hpp"
#include "support/dos_fixture.hpp"
#include "support/private_mount.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::DosFixture;
using testing_support::FindRow;

// The time is read in the host's local zone: tm_isdst of -1 leaves mktime to work out daylight
// saving, so a DOS stamp checked later shows the same hour and minute that were passed in.
void set_mtime(const fs::path& p, int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    // The first slot is the access time, left as it is; the second is the modification time, which
    // the tests expect to find in the DOS date and time fields.
    timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&tm), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The attribute byte is stored as text such as "0x22", not as a binary byte. The host file system
// must accept user extended attributes, or the assertion stops this helper.
void set_dosattrib(const fs::path& p, const std::string& value) {
    ASSERT_EQ(::setxattr(p.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0), 0) << p;
}

// Whether a DOS name has a form where "#" stands for one base-36 digit.
bool has_form(const std::string& name, const std::string& form) {
    // Equal lengths are settled first, so the loop can index both strings with one counter.
    if (name.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i) {
        bool digit = (name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'Z');
        // Outside the "#" places the match is exact, case included: "REA~####.TXT" accepts
        // REA~0K3Z.TXT but neither rea~0K3Z.TXT nor REA~0K3.TXT.
        if (form[i] == '#' ? !digit : form[i] != name[i]) return false;
    }
    return true;
}

// The pointer leads into the caller's vector, so it holds as long as that vector lives and is not
// changed. A name that is not listed gives null.
const FindRow* row_named(const std::vector<FindRow>& rows, const std::string& name) {
    for (const FindRow& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

// The tree of awkward host names the naming rules are about.
void make_name_fixture(testing_support::TempTree& t, const fs::path& outside) {
    // These two names differ in case alone, so the host file system has to be case-sensitive. One
    // of them can have README.TXT as its DOS name; the other has to get an alias.
    t.file("README.TXT", "upper");
    t.file("readme.txt", "lower");
    t.file("v1.2.3", "v");
    t.file(".bashrc", "rc");
    t.file("a b.txt", "blank");
    t.file("LongName.html", "<html>");
    t.file("x.tar.gz", "gz");
    t.file("\xC3\x84rger.txt", "umlaut");    // Ärger.txt: CP437 has a capital for it
    t.file("na\xC3\xAFve.txt", "diaeresis");  // naïve.txt: ï has no capital in CP437
    t.file("a+b.txt", "plus");
    t.file("inside.dat", "target of a link");
    ::chmod(t.file("locked", "no one may read it").c_str(), 0);
    ASSERT_EQ(::mkfifo((t.root / "pipe").c_str(), 0644), 0);
    // Three kinds of link: one that stays inside the drive and is served as its target, one that
    // leaves the drive, and one whose target does not exist. The last two are listed but do not
    // open.
    fs::create_symlink("inside.dat", t.root / "inlink.dat");
    fs::create_symlink(outside, t.root / "outlink");
    fs::create_symlink(t.root / "nothing-here", t.root / "dangling");
}

TEST(DosFind, HostNamesGetDosNamesAndStableAliases) {
    testing_support::TempTree outside;
    outside.file("secret", "outside the drive");
    DosFixture f;
    make_name_fixture(f.tree, outside.root / "secret");
    std::vector<FindRow> rows = f.find_all("C:\\????????.???");

    // Bits of the attribute byte: 01h read-only, 02h hidden, 04h system, 20h archive. So .bashrc
    // with 22h is hidden plus archive for its leading dot, and locked with 21h is read-only plus
    // archive.
    struct Case {
        const char* host;
        const char* dos;  // the form of the DOS name
        uint8_t attributes;
        uint32_t size;
    };
    const Case cases[] = {
        {"README.TXT", "README.TXT", 0x20, 5},
        {"readme.txt", "REA~####.TXT", 0x20, 5},
        {"v1.2.3", "V12~####.3", 0x20, 1},
        {".bashrc", "BAS~####", 0x22, 2},
        {"a b.txt", "AB~####.TXT", 0x20, 5},
        {"LongName.html", "LON~####.HTM", 0x20, 6},
        {"x.tar.gz", "XTA~####.GZ", 0x20, 2},
        {"\xC3\x84rger.txt", "\x8ERGER.TXT", 0x20, 6},
        {"na\xC3\xAFve.txt", "NAV~####.TXT", 0x20, 9},
        {"a+b.txt", "AB~####.TXT", 0x20, 4},
        {"inside.dat", "INSIDE.DAT", 0x20, 16},
        // Archive only where a copy could be made: a regular file, whoever may read it.
        {"locked", "LOCKED", 0x21, 18},
        {"pipe", "PIPE", 0x04, 0},
        {"inlink.dat", "INLINK.DAT", 0x20, 16},
        {"outlink", "OUTLINK", 0x00, 0},
        {"dangling", "DANGLING", 0x00, 0},
    };
    // With as many rows as cases, and a row of its own found for each case below, nothing extra
    // can be listed and nothing left out.
    ASSERT_EQ(rows.size(), std::size(cases));
    std::set<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        int matches = 0;
        for (const FindRow& r : rows) {
            // A row already claimed is passed over, so two cases with one form cannot both be
            // satisfied by the same row.
            if (!has_form(r.name, c.dos) || seen.count(r.name)) continue;
            // Of the two aliases with the same form, the sizes tell them apart.
            if (r.size != c.size) continue;
            EXPECT_EQ(r.attributes, c.attributes);
            // "a b.txt" and "a+b.txt" both have the form AB~####.TXT; their sizes 5 and 4 decide
            // which row belongs to which.
            seen.insert(r.name);
            ++matches;
            break;
        }
        EXPECT_EQ(matches, 1);
    }

    // The same in a second run, and after siblings come.
    DosFixture again;
    // A new tree under another root, with the same names in it: the aliases may depend on neither
    // the root's path nor on which siblings are present.
    make_name_fixture(again.tree, outside.root / "secret");
    // The newcomers compete for the same beginnings, REA~ and LON~, yet every name from the first
    // run must still be there.
    again.tree.file("readme.TXT", "another case");
    again.tree.file("LongName2.html", "");
    std::vector<std::string> later = again.names("C:\\*.*");
    for (const FindRow& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_NE(std::find(later.begin(), later.end(), r.name), later.end());
    }
}

TEST(DosFind, EveryListedRegularFileOpensAndNothingElseDoes) {
    testing_support::TempTree outside;
    outside.file("secret", "outside the drive");
    DosFixture f;
    make_name_fixture(f.tree, outside.root / "secret");
    for (const FindRow& r : f.find_all("C:\\*.*")) {
        SCOPED_TRACE(r.name);
        if (r.name == "LOCKED") continue;  // opens as the host's permissions let the user
        int h = f.open("C:\\" + r.name);
        // The pipe, the link out of the drive and the dangling link appear in the listing, but
        // opening them must fail with error 5, access denied.
        bool served = r.name != "PIPE" && r.name != "OUTLINK" && r.name != "DANGLING";
        if (!served) {
            EXPECT_EQ(h, -1);
            EXPECT_EQ(f.error(), 5);
            continue;
        }
        // Handles 0 to 4 are the standard devices of a DOS program, so a newly opened file gets 5
        // or higher.
        ASSERT_GE(h, 5);
        // The size in the find data has to be the number of bytes a read delivers, also for
        // INLINK.DAT, where both are the target's.
        EXPECT_EQ(f.read_all(h).size(), r.size);
        f.close(h);
    }
    int h = f.open("C:\\INLINK.DAT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(f.read_all(h), "target of a link");
}

TEST(DosFind, OrderIsDotsThenNameThenExtension) {
    DosFixture f;
    // The files are made out of order, so the sorted result cannot come from the order of
    // creation.
    for (const char* name : {"B.TXT", "AB", "A.TXT", "A", "A.B", "ZZ"}) f.tree.file(std::string("SUB/") + name);
    f.tree.dir("SUB/M");
    // The name part is compared first and the extension breaks ties: A, A.B and A.TXT share the
    // name A and come before AB. The directory M is sorted in among the files.
    EXPECT_EQ(f.names("C:\\SUB\\????????.???"),
              (std::vector<std::string>{".", "..", "A", "A.B", "A.TXT", "AB", "B.TXT", "M", "ZZ"}));
    EXPECT_EQ(f.names("C:\\SUB\\A*.*"), (std::vector<std::string>{"A", "A.B", "A.TXT", "AB"}));
    EXPECT_EQ(f.names("C:\\SUB\\*.TXT"), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_EQ(f.names("C:\\SUB\\a.txt"), (std::vector<std::string>{"A.TXT"}));
    // A pattern without a dot asks for a blank extension, so A.B, A.TXT and B.TXT drop out while
    // the dot entries and M stay.
    EXPECT_EQ(f.names("C:\\SUB\\*"), (std::vector<std::string>{".", "..", "A", "AB", "M", "ZZ"}));
    EXPECT_EQ(f.names("C:\\????????.???"), (std::vector<std::string>{"SUB"})) << "the root has no dots";
}

TEST(DosFind, AttributeMasksSelectAsDosDoes) {
    DosFixture f;
    f.tree.file("PLAIN");
    set_dosattrib(f.tree.file("HID"), "0x22");
    set_dosattrib(f.tree.file("SYS"), "0x24");
    f.tree.file("RO");
    // All three write bits are cleared, and that alone gives RO its read-only attribute, with no
    // extended attribute set.
    fs::permissions(f.tree.root / "RO", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    f.tree.dir("DIR");
    set_dosattrib(f.tree.dir("HIDDIR"), "0x12");
    struct Case {
        uint16_t mask;
        std::vector<std::string> names;
    };
    // Hidden, system and directory entries need their bit in the mask; read-only and archive ones
    // are found with any mask. HIDDIR is 12h and needs both 02h and 10h, so mask 10h still leaves
    // it out.
    const Case cases[] = {
        {0x16, {"DIR", "HID", "HIDDIR", "PLAIN", "RO", "SYS"}},
        {0x06, {"HID", "PLAIN", "RO", "SYS"}},
        {0x00, {"PLAIN", "RO"}},
        {0x10, {"DIR", "PLAIN", "RO"}},
        {0x02, {"HID", "PLAIN", "RO"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(f.names("C:\\*.*", c.mask), c.names);
    }
    std::vector<FindRow> rows = f.find_all("C:\\*.*");
    EXPECT_EQ(row_named(rows, "RO")->attributes, 0x21);
    EXPECT_EQ(row_named(rows, "HID")->attributes, 0x22);
    EXPECT_EQ(row_named(rows, "SYS")->attributes, 0x24);
    EXPECT_EQ(row_named(rows, "DIR")->attributes, 0x10) << "directories never have archive";
    EXPECT_EQ(row_named(rows, "HIDDIR")->attributes, 0x12);
}

TEST(DosFind, DatesTimesAndSizesInTheFindData) {
    DosFixture f;
    set_mtime(f.tree.file("NEW.TXT", "12345"), 2021, 7, 15, 13, 45, 31);
    set_mtime(f.tree.file("OLD.TXT"), 1975, 3, 1, 8, 0, 0);
    fs::path big = f.tree.file("BIG.BIN");
    // The length is 4294967306. Cut to 32 bits it would read as 10, so the find data must show the
    // largest 32-bit value instead.
    ASSERT_EQ(::truncate(big.c_str(), 0x100000000ll + 10), 0);  // sparse, 4 GiB and more
    std::vector<FindRow> rows = f.find_all("C:\\*.*");
    const FindRow* n = row_named(rows, "NEW.TXT");
    ASSERT_TRUE(n);
    // A DOS date packs the years since 1980, the month and the day: 2021 gives 41.
    EXPECT_EQ(n->date, (41 << 9) | (7 << 5) | 15);
    // Seconds are held in units of two, so 31 seconds become 15 and read back as 30.
    EXPECT_EQ(n->time, (13 << 11) | (45 << 5) | 15);
    EXPECT_EQ(n->size, 5u);
    EXPECT_EQ(row_named(rows, "OLD.TXT")->date, (1 << 5) | 1) << "before 1980: 1980-01-01";
    EXPECT_EQ(row_named(rows, "OLD.TXT")->time, 0);
    EXPECT_EQ(row_named(rows, "BIG.BIN")->size, 0xFFFFFFFFu);
}

TEST(DosFind, FindNextWorksFromTheDtaAlone) {
    DosFixture f;
    for (const char* name : {"A1", "A2", "A3", "B1", "B2"}) f.tree.file(name);
    platform::Near first = f.dta;
    f.call(0x4E00, 0, 0x16, f.text("C:\\A*.*"));
    ASSERT_FALSE(f.failed());
    EXPECT_EQ(f.found().name, "A1");
    EXPECT_EQ(f.dta_byte(0), 3) << "drive C in the reserved bytes";

    platform::Near second = f.ds->near_buffer(128);
    // Function 1Ah moves the kernel's transfer area, and f.dta moves the fixture's idea of it; the
    // two are changed together so that results are looked up where the kernel wrote them.
    f.call(0x1A00, 0, 0, second);
    f.dta = second;
    f.call(0x4E00, 0, 0x16, f.text("C:\\B*.*"));
    EXPECT_EQ(f.found().name, "B1");

    // Back to the first area with the B search begun in between: the next call must go on after
    // A1, not after B1.
    f.call(0x1A00, 0, 0, first);
    f.dta = first;
    f.call(0x4F00);
    EXPECT_EQ(f.found().name, "A2");
    f.call(0x1A00, 0, 0, second);
    f.dta = second;
    f.call(0x4F00);
    EXPECT_EQ(f.found().name, "B2");
    f.call(0x4F00);
    // The B search is used up after B2 and gives 12h, no more files, although the A search still
    // has A3 to come.
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(f.error(), 0x12);
    f.call(0x4F00);
    EXPECT_EQ(f.error(), 0x12) << "stays at the end";
}

// However many searches run between, a DTA (or a copy of it) carries its search on, and a
// search whose directory has gone ends.
TEST(DosFind, FindNextNeedsNothingButTheDta) {
    DosFixture f;
    for (const char* name : {"A1", "A2", "A3"}) f.tree.file(std::string("FIRST/") + name);
    for (int i = 0; i < 40; ++i) f.tree.file("D" + std::to_string(i) + "/X");
    // Changes the kernel's and the fixture's transfer area in one step, as each switch between
    // searches needs.
    auto use_dta = [&](platform::Near dta) {
        f.call(0x1A00, 0, 0, dta);
        f.dta = dta;
    };
    // A failure is turned into text, so one comparison covers both outcomes; 12h shows as "error
    // 18".
    auto next_name = [&] {
        f.call(0x4F00);
        return f.failed() ? "error " + std::to_string(f.error()) : f.found().name;
    };
    platform::Near first = f.dta, other = f.ds->near_buffer(128), copy = f.ds->near_buffer(128);
    // Forty searches are begun in the other area and left unfinished, enough to push out a small
    // table of open searches if the kernel relied on one. The first area is current again at the
    // end.
    auto many_other_searches = [&] {
        use_dta(other);
        for (int i = 0; i < 40; ++i) f.call(0x4E00, 0, 0x06, f.text("C:\\D" + std::to_string(i) + "\\*.*"));
        EXPECT_EQ(f.found().name, "X");
        use_dta(first);
    };

    // Mask 06h leaves directories out, so the dot entries of FIRST do not come before A1.
    f.call(0x4E00, 0, 0x06, f.text("C:\\FIRST\\*.*"));
    EXPECT_EQ(f.found().name, "A1");
    many_other_searches();
    EXPECT_EQ(next_name(), "A2");
    // The whole area is copied while it stands after A2, so the copy and its source each have A3
    // ahead of them and neither moves the other on.
    std::memcpy(platform::bytes_at(copy, 128), platform::bytes_at(first, 128), 128);
    use_dta(copy);
    EXPECT_EQ(next_name(), "A3");
    EXPECT_EQ(next_name(), "error 18");
    use_dta(first);
    EXPECT_EQ(next_name(), "A3") << "the original goes on by itself";

    f.call(0x4E00, 0, 0x06, f.text("C:\\FIRST\\*.*"));
    many_other_searches();
    // The search has already begun, so the vanished directory shows as the end of the search and
    // not as error 3, path not found.
    fs::remove_all(f.tree.root / "FIRST");
    EXPECT_EQ(next_name(), "error 18") << "its directory has gone";
}

TEST(DosFind, FailuresGiveDosErrorCodes) {
    DosFixture f;
    f.tree.file("FILE.TXT");
    struct Case {
        const char* pattern;
        uint16_t error;
    };
    // 12h means the directory was there but nothing matched; 03h means the path could not be
    // followed, because a part is missing, is a file, is too long or climbs above the root; 0Fh is
    // a drive that is not mapped.
    const Case cases[] = {
        {"C:\\*.BAK", 0x12},          {"C:\\NODIR\\*.*", 0x03},   {"Q:\\*.*", 0x0F},
        {"C:\\..\\*.*", 0x03},        {"C:\\FILE.TXT\\*.*", 0x03}, {"C:\\TOOLONGNAME\\*.*", 0x03},
        {"C:\\MISSING.TXT", 0x12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        f.call(0x4E00, 0, 0x16, f.text(c.pattern));
        EXPECT_TRUE(f.failed());
        EXPECT_EQ(f.error(), c.error);
    }
}

TEST(DosFind, VolumeLabelThroughTheExtendedFcb) {
    DosFixture f([](machine::MachineConfig& c) {
        c.labels['C'] = "MY DISK 001";
        c.drives.push_back({'D', "/"});
    });
    // Builds an extended FCB: FFh, five reserved bytes, the attribute wanted at 6, the drive at 7
    // (0 for the current one, 1 for A) and eleven name characters at 8. Attribute 08h asks for the
    // volume label.
    auto fcb = [&](uint8_t drive) {
        platform::Near p = f.ds->near_buffer(44);
        uint8_t* b = platform::bytes_at(p, 44);
        std::memset(b, 0, 44);
        b[0] = 0xFF;
        std::memset(b + 1, ' ', 5);
        b[6] = 0x08;
        b[7] = drive;
        std::memset(b + 8, '?', 11);
        return p;
    };
    f.call(0x1100, 0, 0, fcb(0));
    // This call reports in AL: 0 for found, FFh for not found.
    EXPECT_EQ(f.last.ax & 0xFF, 0);
    EXPECT_EQ(f.dta_byte(0), 0xFF);
    // The result is laid out like the request, with the real drive number in place of the 0 asked
    // for: 3 is C. The label starts at 8.
    EXPECT_EQ(f.dta_byte(7), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(platform::bytes_at(f.dta, 128) + 8), 11), "MY DISK 001");
    f.call(0x1100, 0, 0, fcb(4));
    EXPECT_EQ(f.last.ax & 0xFF, 0xFF) << "D has no label";
    f.call(0x1100, 0, 0, fcb(17));
    EXPECT_EQ(f.last.ax & 0xFF, 0xFF) << "Q is not mapped";
}

TEST(DosFind, FreeSpaceFromGeometryOrTheHost) {
    DosFixture f([](machine::MachineConfig& c) {
        c.drives.push_back({'D', c.working_dir});
        c.geometry['D'] = {2048, 1000, 250};
    });
    platform::DosRegs r = f.call(0x3600, 0, 0, 4);
    // AX holds sectors per cluster, BX free clusters, CX bytes per sector and DX total clusters.
    // The 2048 bytes configured for a cluster come back as 4 sectors of 512.
    EXPECT_EQ(r.ax, 4);
    EXPECT_EQ(r.bx, 250);
    EXPECT_EQ(r.cx, 512);
    EXPECT_EQ(r.dx, 1000);
    // Drive 0 is the current one, C, which has no configured geometry. Its figures depend on the
    // host's disk, so just their limits and their consistency can be checked.
    r = f.call(0x3600, 0, 0, 0);
    uint32_t cluster = r.ax * r.cx;
    EXPECT_EQ(r.cx, 512);
    EXPECT_GE(cluster, 512u);
    EXPECT_LE(cluster, 16384u);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0.
    EXPECT_EQ(cluster & (cluster - 1), 0u);
    EXPECT_LE(r.bx, r.dx);
    EXPECT_GT(r.dx, 0);
    EXPECT_EQ(f.call(0x3600, 0, 0, 17).ax, 0xFFFF) << "Q is not mapped";
}

// A host disk of more clusters than the 16-bit counts hold reports 65535 of them; a smaller one
// its own count. Both are tmpfs of a fixed size (4K blocks: 4K clusters).
TEST(DosFind, FreeSpaceSaturatesAt65535Clusters) {
    struct Case {
        const char* name;
        const char* size;
        uint16_t total;
    };
    const Case cases[] = {
        {"1 GB: 262144 clusters", "size=1g", 65535},
        {"100 MB: 25600 clusters", "size=100m", 25600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string skipped = testing_support::on_private_mount("tmpfs", c.size, [&c](const std::filesystem::path& disk) {
            DosFixture f([&disk](machine::MachineConfig& config) {
                // The drive and the working directory both lie on the mounted disk, so the figures
                // are those of its fixed size.
                config.working_dir = disk.string();
                config.drives = {{'C', disk.string()}};
            });
            platform::DosRegs r = f.call(0x3600, 0, 0, 3);
            // The cluster size stays 4096 even when the count is cut to 65535, so the 1 GB disk
            // shows as just under 256 MiB.
            EXPECT_EQ(r.ax * r.cx, 4096u) << "bytes per cluster";
            EXPECT_EQ(r.dx, c.total);
            EXPECT_LE(r.bx, r.dx);
        });
        // An empty string means the body ran; otherwise it holds the reason no mount could be
        // made. The skip stands here because it returns from the function it is in.
        if (!skipped.empty()) GTEST_SKIP() << skipped;
    }
}

// The free count 36h gives is the host's own at that moment: after a key wait when another
// program took the space meanwhile, and after each write as the machine's own writes fill the
// disk past 65535 free clusters (an answer given again without asking the host must be the
// same). A tmpfs of 700 MB: 4K clusters, 65535 of them are 256 MiB.
TEST(DosFind, FreeSpaceIsTheHostsAsTheDiskFills) {
    std::string skipped = testing_support::on_private_mount("tmpfs", "size=700m", [](const fs::path& disk) {
        DosFixture f(
            [&disk](machine::MachineConfig& config) {
                config.working_dir = disk.string();
                config.drives = {{'C', disk.string()}};
            },
            "x");
        // Asks the host afresh and converts with the machine's own function, so a difference can
        // come from a stale answer but not from the rounding or the limit.
        auto host_free = [&] {
            struct statvfs s{};
            EXPECT_EQ(::statvfs(disk.c_str(), &s), 0);
            return machine::host_disk_figures(s.f_frsize, s.f_blocks, s.f_bavail).free_clusters;
        };

        ASSERT_EQ(f.call(0x3600, 0, 0, 3).bx, 65535);
        fs::path other = disk / "other";
        {
            int fd = ::open(other.c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            // The blocks are really reserved; a file merely lengthened would take no space. At
            // most 240 MiB remain, 61440 clusters, which is below the limit.
            ASSERT_EQ(::posix_fallocate(fd, 0, off_t{460} << 20), 0);
            ::close(fd);
        }
        // Takes the one key the fixture was given; the change made by the other writer has to be
        // seen from here on.
        f.call(0x0800);
        uint16_t expected = host_free();
        EXPECT_LT(expected, 65535);
        EXPECT_EQ(f.call(0x3600, 0, 0, 3).bx, expected) << "after a key wait";
        fs::remove(other);

        constexpr uint16_t CHUNK = 32768;
        platform::Near chunk = f.ds->near_buffer(CHUNK);
        int handle = -1;
        bool filled = false;
        // Each write takes 8 clusters. From 179200 clusters to below 65000 is about 14275 writes,
        // so 16000 is enough and still ends the loop if the count does not fall.
        for (int write = 0; write < 16000 && !filled; ++write) {
            SCOPED_TRACE("write " + std::to_string(write));
            // A new file every 64 writes, 2 MiB each, with the one before closed first so that one
            // handle is in use at a time.
            if (write % 64 == 0) {
                if (handle >= 0) f.close(handle);
                handle = f.create("C:\\F" + std::to_string(write / 64) + ".DAT");
                ASSERT_GE(handle, 0);
            }
            f.call(0x4000, static_cast<uint16_t>(handle), CHUNK, chunk);
            ASSERT_FALSE(f.failed());
            // The second question follows with no write between, which is where a remembered
            // answer could be given; both must equal the host's count.
            for (int ask = 0; ask < 2; ++ask) {
                uint16_t now = host_free();
                ASSERT_EQ(f.call(0x3600, 0, 0, 3).bx, now) << "ask " << ask;
            }
            // Stopping below 65000 and not at 65535 makes sure the count has left its ceiling and
            // was compared while it fell with the writes.
            filled = host_free() < 65000;
        }
        EXPECT_TRUE(filled);
        f.close(handle);
    });
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(DosFind, CurrentDirectoriesPerDrive) {
    DosFixture f([](machine::MachineConfig& c) { c.drives.push_back({'D', c.working_dir + "/ddrive"}); });
    f.tree.dir("ddrive/WORK");
    f.tree.dir("SUB/DEEP");
    f.tree.dir("Long Dir/inner");
    platform::Near buffer = f.ds->near_buffer(64);
    // Function 47h takes 0 for the current drive and 1 for A, and gives the path without drive
    // letter or leading backslash, so the root is an empty string.
    auto cwd = [&](uint8_t drive) {
        f.call(0x4700, 0, 0, drive, buffer);
        return f.failed() ? std::string("error") : std::string(platform::text_at(buffer, 64));
    };
    EXPECT_EQ(cwd(0), "");
    f.call(0x3B00, 0, 0, f.text("sub\\deep"));
    EXPECT_FALSE(f.failed());
    EXPECT_EQ(cwd(0), "SUB\\DEEP");
    EXPECT_EQ(cwd(3), "SUB\\DEEP");
    f.call(0x3B00, 0, 0, f.text(".."));
    EXPECT_EQ(cwd(0), "SUB");
    f.call(0x3B00, 0, 0, f.text("D:\\WORK"));
    EXPECT_EQ(cwd(4), "WORK");
    EXPECT_EQ(cwd(0), "SUB") << "3Bh does not change the current drive";

    // The digits of the alias are not fixed here, so the name is taken from the listing and then
    // used as a program would use it.
    std::string alias;
    for (const std::string& n : f.names("C:\\*.*"))
        if (n.rfind("LON~", 0) == 0) alias = n;
    ASSERT_FALSE(alias.empty());
    f.call(0x3B00, 0, 0, f.text("\\" + alias + "\\INNER"));
    EXPECT_EQ(cwd(0), alias + "\\INNER");

    struct Case {
        const char* path;
        uint16_t error;
    };
    // Climbing above the root fails both directly and after a valid step down into SUB; an empty
    // path is a path error too.
    const Case failures[] = {{"\\..", 3}, {"\\NOWHERE", 3}, {"Q:\\", 0x0F}, {"", 3}, {"\\SUB\\..\\..", 3}};
    for (const Case& c : failures) {
        SCOPED_TRACE(c.path);
        f.call(0x3B00, 0, 0, f.text(c.path));
        EXPECT_TRUE(f.failed());
        EXPECT_EQ(f.error(), c.error);
    }
    EXPECT_EQ(cwd(0), alias + "\\INNER") << "unchanged by the failures";
    EXPECT_EQ(cwd(17), "error");
    EXPECT_EQ(f.error(), 0x0F);

    // Functions 19h and 0Eh count drives from 0, unlike 47h: 2 is C, 3 is D and 16 is Q.
    EXPECT_EQ(f.call(0x1900).ax & 0xFF, 2);
    f.call(0x0E00, 0, 0, 3);
    EXPECT_EQ(f.call(0x1900).ax & 0xFF, 3);
    f.call(0x0E00, 0, 0, 16);
    EXPECT_EQ(f.call(0x1900).ax & 0xFF, 3) << "an unmapped drive is not selected";
    // D is current now, so its WORK directory counts and the one C was left in does not.
    EXPECT_EQ(machine::current_host_directory(f.ds->m), (f.tree.root / "ddrive" / "WORK").string());
}

TEST(DosFind, StartDirectoryIsTheDosFormOfTheWorkingDirectory) {
    testing_support::TempTree t;
    t.dir("Project Files/src");
    // One letter and seven times nine characters make 64; with its closing zero the path would not
    // fit the 64 bytes function 47h fills.
    std::string deep = "a";
    for (int i = 0; i < 7; ++i) deep += "/dddddddd";  // A\DDDDDDDD\... is 64 characters
    t.dir(deep);
    struct Case {
        std::string cwd;
        std::vector<machine::DriveMapping> drives;
        int drive;
        std::string form;
    };
    // In turn: a directory below C's root; one outside C but inside E, so E becomes current; one
    // too long to express, which starts in C's root; and one that no drive holds, which does the
    // same.
    const Case cases[] = {
        {(t.root / "Project Files/src").string(), {{'C', t.root.string()}}, 2, "PRO~####\\SRC"},
        {(t.root / "Project Files").string(), {{'C', (t.root / "a").string()}, {'E', t.root.string()}}, 4,
         "PRO~####"},
        {(t.root / deep).string(), {{'C', t.root.string()}}, 2, ""},
        {"/", {{'C', t.root.string()}}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cwd);
        machine::MachineConfig config;
        config.working_dir = c.cwd;
        config.drives = c.drives;
        testing_support::DataSegmentFixture ds("", config);
        EXPECT_EQ(ds.m.drives.table.current, c.drive);
        std::string text;
        // The current directory is kept as a list of name keys, one for each level, and joined
        // here with backslashes; an empty list is the root.
        for (const machine::DosKey& k : ds.m.drives.table.drives[static_cast<size_t>(c.drive)]->current) {
            if (!text.empty()) text += '\\';
            text += machine::dos_text(k);
        }
        EXPECT_TRUE(has_form(text, c.form)) << text;
    }
}

}  // namespace
