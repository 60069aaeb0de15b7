// The DOS kernel's file side through the gateway: handles, create, open, read, write, close,
// file date and time, delete, rename, make and remove directory, attributes and archive,
// checked against the host files afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <filesystem>
#include <fstream>

#include "machine/dos/dos_kernel.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/hostfs/dir_listing.hpp"
#include "machine/machine.hpp"
#include "support/dos_fixture.hpp"
#include "support/private_mount.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::DosFixture;

// Gives "(none)" for any failure of getxattr: an attribute that isn't there, a file system without
// such attributes, or a value longer than the 128 bytes of the buffer.
std::string xattr_of(const fs::path& p, const char* name) {
    char value[128];
    ssize_t n = ::getxattr(p.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(n));
}

// Looks at a link itself, not at its target. A failure is recorded in the test, but the zeroed
// struct is still returned, so the caller carries on with zeros.
struct stat stat_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// Sorted because directory_iterator gives no fixed order. The order is bytewise, so upper-case
// names come before lower-case ones: TAKEN.TXT, then d.
std::vector<std::string> host_names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

void make_read_only(const fs::path& p) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Function 43h/00 gives the attributes in CX. 0xFFFF stands for a failed call and matches none of
// the values expected in these tests.
uint16_t attributes_of(DosFixture& f, const std::string& path) {
    f.call(0x4300, 0, 0, f.text(path));
    return f.failed() ? uint16_t{0xFFFF} : static_cast<uint16_t>(f.last.cx);
}

TEST(DosFiles, CreateWriteReadAndClose) {
    DosFixture f;
    int h = f.create("C:\\NEW.TXT");
    // Handles 0 to 4 are DOS's standard devices, so the first file gets 5 or above.
    ASSERT_GE(h, 5);
    EXPECT_EQ(f.write(h, "hello"), 5);
    f.close(h);
    EXPECT_FALSE(f.failed());
    EXPECT_EQ(host_names(f.tree.root), (std::vector<std::string>{"new.txt"})) << "new names are lower case";
    EXPECT_EQ(f.tree.read("new.txt"), "hello");
    EXPECT_EQ(xattr_of(f.tree.root / "new.txt", "user.DOSATTRIB"), "0x20");

    // Read in pieces of 512 bytes, 700 gives 512, then 188, then 0 for the end of the file.
    f.tree.file("BIG.DAT", std::string(700, 'x'));
    h = f.open("c:\\big.dat");
    ASSERT_GE(h, 5);
    platform::Near buffer = f.ds->near_buffer(512);
    std::vector<uint16_t> counts;
    for (int i = 0; i < 3; ++i) counts.push_back(f.call(0x3F00, static_cast<uint16_t>(h), 512, buffer).ax);
    EXPECT_EQ(counts, (std::vector<uint16_t>{512, 188, 0}));
    EXPECT_EQ(f.write(h, "no"), -1) << "opened for reading";
    EXPECT_EQ(f.error(), 5);
    f.close(h);
    // Error 6 is an invalid handle; the read and a second close both meet it once the handle is
    // closed.
    f.call(0x3F00, static_cast<uint16_t>(h), 512, buffer);
    EXPECT_TRUE(f.failed()) << "a closed handle";
    EXPECT_EQ(f.error(), 6);
    f.call(0x3E00, static_cast<uint16_t>(h));
    EXPECT_EQ(f.error(), 6);

    h = f.create("C:\\BIG.DAT");
    ASSERT_GE(h, 5) << "create over an existing file";
    f.close(h);
    EXPECT_EQ(f.tree.read("BIG.DAT"), "") << "emptied, keeping its host name";

    // Mode 2 opens for reading and writing. J replaces the first byte of hello and leaves the
    // position at 1, so the write of no bytes cuts off ello.
    h = f.open("C:\\NEW.TXT", 2);
    ASSERT_GE(h, 5);
    EXPECT_EQ(f.write(h, "J"), 1);
    EXPECT_EQ(f.write(h, ""), 0) << "a write of 0 bytes cuts the file here";
    f.close(h);
    EXPECT_EQ(f.tree.read("new.txt"), "J");
}

TEST(DosFiles, OpenAndCreateFailures) {
    // D: is a directory inside C:'s tree. It is made together with the file X on the next line,
    // before the test's first DOS call.
    DosFixture f([](machine::MachineConfig& c) { c.drives.push_back({'D', c.working_dir + "/d"}); });
    f.tree.file("d/X");
    f.tree.dir("DIR");
    make_read_only(f.tree.file("RO.TXT", "keep"));
    struct Case {
        const char* name;
        int function;  // 0x3D or 0x3C
        const char* path;
        uint8_t mode;
        uint16_t error;
    };
    // DOS error codes: 2 file not found, 3 path not found, 5 access denied, 0Ch bad access code,
    // 0Fh bad drive. A missing last part gives 2 where a missing directory on the way gives 3.
    // Mode 3 gives 0Ch on RO.TXT, not the 5 that a write mode gets there.
    const Case cases[] = {
        {"missing file", 0x3D, "C:\\MISSING.TXT", 0, 2},
        {"missing directory", 0x3D, "C:\\NODIR\\X", 0, 3},
        {"missing drive", 0x3D, "Q:\\X", 0, 0x0F},
        {"a directory", 0x3D, "C:\\DIR", 0, 5},
        {"read-only for writing", 0x3D, "C:\\RO.TXT", 1, 5},
        {"read-only for both", 0x3D, "C:\\RO.TXT", 2, 5},
        {"bad access mode", 0x3D, "C:\\RO.TXT", 3, 0x0C},
        {"wildcards", 0x3D, "C:\\*.TXT", 0, 3},
        {"create over read-only", 0x3C, "C:\\RO.TXT", 0, 5},
        {"create over a directory", 0x3C, "C:\\DIR", 0, 5},
        {"create in a missing directory", 0x3C, "C:\\NODIR\\NEW", 0, 3},
        {"create a bad name", 0x3C, "C:\\BAD+NAME", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int h = c.function == 0x3D ? f.open(c.path, c.mode) : f.create(c.path);
        EXPECT_EQ(h, -1);
        EXPECT_EQ(f.error(), c.error);
    }
    EXPECT_EQ(f.tree.read("RO.TXT"), "keep");
    int h = f.open("C:\\RO.TXT");
    EXPECT_GE(h, 5) << "read-only files still open for reading";
    f.close(h);

    std::vector<int> handles;
    // A process has 20 handles and 5 are taken, so the sixteenth open fails with error 4, too many
    // open files. The bound of 20 ends the loop even if no open fails.
    for (int i = 0; i < 20; ++i) {
        int next = f.open("D:\\X");
        if (next < 0) break;
        handles.push_back(next);
    }
    EXPECT_EQ(handles.size(), 15u) << "handles 5 to 19";
    EXPECT_EQ(f.error(), 4);
    // The table is still full here, so create has to find a free handle before it touches the host
    // directory.
    EXPECT_EQ(f.create("C:\\NEW.TXT"), -1);
    EXPECT_FALSE(f.tree.exists("new.txt")) << "no file made without a handle for it";
    for (int handle : handles) f.close(handle);
}

TEST(DosFiles, FileDateAndTimeThroughAHandle) {
    DosFixture f;
    int h = f.create("C:\\STAMP.TXT");
    // A DOS date is the year less 1980 shifted by 9, the month by 5, and the day; a time is the
    // hour by 11, the minute by 5, and the seconds halved. So 43 is 2023, and 29 is 58 seconds.
    uint16_t date = (43 << 9) | (2 << 5) | 28, time = (23 << 11) | (59 << 5) | 29;
    f.call(0x5701, static_cast<uint16_t>(h), time, date);
    EXPECT_FALSE(f.failed());
    f.call(0x5700, static_cast<uint16_t>(h));
    EXPECT_EQ(f.last.dx, date);
    EXPECT_EQ(f.last.cx, time);
    f.close(h);
    std::tm tm{};
    time_t mtime = stat_of(f.tree.root / "stamp.txt").st_mtime;
    // DOS times are local times, so the host's time has to be broken down in the local zone before
    // it is compared.
    localtime_r(&mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2023);
    EXPECT_EQ(tm.tm_mon + 1, 2);
    EXPECT_EQ(tm.tm_mday, 28);
    EXPECT_EQ(tm.tm_hour, 23);
    EXPECT_EQ(tm.tm_min, 59);
    EXPECT_EQ(tm.tm_sec, 58);
    f.call(0x5701, 99, time, date);
    EXPECT_EQ(f.error(), 6);
}

// A copy as the copy engine makes it: source open, destination created, written, dated with
// the source's DOS date and time.
TEST(DosFiles, CopiesKeepHostNamesModesAndExactTimes) {
    DosFixture f;
    struct Case {
        const char* host;
        mode_t mode;
    };
    const Case cases[] = {{"Makefile", 0750}, {"Long File Name.html", 0604}, {"plain.txt", 0644}};
    f.tree.dir("OUT");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        std::string dir = "S" + std::to_string(n++);
        fs::path src = f.tree.file(dir + "/" + c.host, "contents");
        ASSERT_EQ(::chmod(src.c_str(), c.mode), 0);
        // DOS times count in steps of two seconds, so the 123456789 nanoseconds cannot travel in
        // the row's time and date. They have to come from the source file itself.
        timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
        std::vector<testing_support::FindRow> rows = f.find_all("C:\\" + dir + "\\*.*", 0x06);
        ASSERT_EQ(rows.size(), 1u);
        testing_support::FindRow row = rows[0];
        std::string dos = row.name;

        int in = f.open("C:\\" + dir + "\\" + dos);
        int out = f.create("C:\\OUT\\" + dos);
        ASSERT_GE(out, 5);
        f.write(out, f.read_all(in));
        f.call(0x5701, static_cast<uint16_t>(out), row.time, row.date);
        f.close(out);
        f.close(in);

        fs::path copy = f.tree.root / "OUT" / c.host;
        ASSERT_TRUE(fs::exists(copy)) << "the copy keeps the host name whole";
        struct stat st = stat_of(copy);
        // umask can only be read by setting it, so it is set to 0 and put back at once.
        mode_t mask = ::umask(0);
        ::umask(mask);
        // The owner's write bit is added and the umask applied: 0604 under a umask of 077 becomes
        // 0600, under 022 it stays 0604.
        EXPECT_EQ(st.st_mode & 0777, (c.mode | S_IWUSR) & ~mask);
        EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(f.tree.read(std::string("OUT/") + c.host), "contents");
    }
}

// A drive's root is found from its path at the first call after a key wait and kept until the
// next: a directory put in its place, or the root gone, is what the first call after the next
// key finds; until then the calls go on in the directory they started in.
TEST(DosFiles, TheDrivesRootIsLookedAtAgainAfterEachKey) {
    testing_support::TempTree other;
    fs::path root = other.dir("drive-e"), away = other.root / "away";
    other.file("drive-e/FILE.TXT", "first");
    // The three characters are the keys waiting to be read; each call of function 08h takes one.
    DosFixture f([&](machine::MachineConfig& c) { c.drives.push_back({'E', root.string()}); }, "abc");
    std::vector<uint8_t> raised;
    // INT 24h is DOS's critical error handler. AL holds the drive number counted from A as 0, so E
    // is 4; the answer in AL is 3 for fail, which ends the call with error 53h.
    machine::set_vector(f.ds->m, 0x24, machine::register_handler(f.ds->m, [&](machine::Machine&, machine::Regs& r) {
                            raised.push_back(r.al());
                            r.set_al(3);  // fail
                        }));
    // Opens the file by its path at each use and closes it again, so no open handle ties the next
    // reading to an old directory. A failed open gives an empty text.
    auto read_file = [&] {
        int h = f.open("E:\\FILE.TXT");
        std::string text = h >= 5 ? f.read_all(h) : "";
        if (h >= 5) f.close(h);
        return text;
    };
    EXPECT_EQ(read_file(), "first");

    // Replaced between two calls: the next calls stay where they were, confined to it.
    fs::rename(root, away);
    other.file("drive-e/FILE.TXT", "second");
    EXPECT_EQ(read_file(), "first");
    f.close(f.create("E:\\BEFORE.TXT"));
    EXPECT_TRUE(fs::exists(away / "before.txt")) << "in the directory the calls started in";
    EXPECT_FALSE(fs::exists(root / "before.txt"));
    EXPECT_EQ(f.open("E:\\..\\drive-e\\FILE.TXT"), -1) << "and never outside it";

    // After a key, the directory now at the path.
    f.call(0x0800);
    EXPECT_EQ(read_file(), "second");
    f.close(f.create("E:\\NEW.TXT"));
    EXPECT_TRUE(fs::exists(root / "new.txt"));
    EXPECT_FALSE(fs::exists(away / "new.txt")) << "not in the directory that was the root";

    // Removed: a create in the removed directory fails until the next key, which finds the
    // drive gone.
    fs::remove_all(root);
    EXPECT_EQ(f.create("E:\\LATE.TXT"), -1);
    // The create fails with an ordinary error and not a critical one: 53h would mean that INT 24h
    // had been raised and answered with fail.
    EXPECT_NE(f.error(), 0x53);
    EXPECT_TRUE(raised.empty()) << "no key since the root was there";
    f.call(0x0800);
    EXPECT_EQ(f.open("E:\\FILE.TXT"), -1);
    EXPECT_EQ(f.error(), 0x53);
    EXPECT_EQ(raised, (std::vector<uint8_t>{4})) << "drive E not ready";
    EXPECT_TRUE(f.ds->m.drives.host.roots[4].fd == nullptr) << "nothing kept of a root that is gone";
}

// A handle's drive whose host directory vanishes: once a key has been read since, reading,
// writing, seeking and dating through the handle ask INT 24h first; closing just closes.
TEST(DosFiles, HandleCallsAskAboutAVanishedDrive) {
    testing_support::TempTree other;
    fs::path root = other.dir("drive-e"), away = other.root / "away";
    other.file("drive-e/FILE.TXT", "contents");
    DosFixture f([&](machine::MachineConfig& c) { c.drives.push_back({'E', root.string()}); }, "k");
    struct Raised {
        uint8_t ah, al;
    };
    std::vector<Raised> raised;
    uint8_t answer = 3;  // fail
    // Runs inside the INT 24h handler before its answer is given, so a case can change things in
    // the middle of a DOS call.
    std::function<void(machine::Machine&)> meanwhile;
    machine::set_vector(f.ds->m, 0x24, machine::register_handler(f.ds->m, [&](machine::Machine& m, machine::Regs& r) {
                            raised.push_back({r.ah(), r.al()});
                            if (meanwhile) meanwhile(m);
                            r.set_al(answer);
                        }));
    // `h` is open for reading and writing, as the table below does both. `kept` outlives it, for
    // the close at the end.
    int h = f.open("E:\\FILE.TXT", 2), kept = f.open("E:\\FILE.TXT");
    ASSERT_GE(h, 5);
    ASSERT_GE(kept, 5);
    fs::rename(root, away);
    platform::Near buffer = f.ds->near_buffer(16);
    f.call(0x4200, static_cast<uint16_t>(h));
    EXPECT_FALSE(f.failed()) << "no key since the drive was there";
    EXPECT_TRUE(raised.empty());
    f.call(0x0800);

    struct Case {
        const char* name;
        uint16_t ax, cx;
        bool write;
    };
    const Case cases[] = {
        {"3Fh read", 0x3F00, 4, false},    {"40h write", 0x4000, 4, true},       {"42h seek", 0x4200, 0, false},
        {"57h get date", 0x5700, 0, false}, {"57h set date", 0x5701, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        raised.clear();
        // CX is the byte count for read and write, the high half of the offset for seek and the
        // time for 57h/01. DX is the buffer's address or, for 57h/01, a date: 40, 1 and 1 make 1
        // January 2020.
        f.call(c.ax, static_cast<uint16_t>(h), c.cx, c.ax == 0x5701 ? uint16_t{(40 << 9) | (1 << 5) | 1} : buffer);
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].al, 4) << "drive E";
        // Bit 0 of AH tells the handler whether the call was a write; setting the date counts as
        // one.
        EXPECT_EQ((raised[0].ah & 1) != 0, c.write);
        EXPECT_TRUE(f.failed());
        EXPECT_EQ(f.error(), 0x53);
    }
    EXPECT_EQ(other.read("away/FILE.TXT"), "contents") << "nothing written";

    // The handler closes the handle and puts the disk back before it answers retry: the call
    // finds the handle gone.
    raised.clear();
    // Answer 1 is retry. By then the disk is back, so INT 24h is raised only once, and the retried
    // read has to look its handle up again: `h` was closed inside the handler, which gives error
    // 6.
    answer = 1;
    meanwhile = [&](machine::Machine& m) {
        machine::Regs close{};
        close.ax = 0x3E00;
        close.bx = static_cast<uint16_t>(h);
        machine::dos_call(m, close);
        fs::rename(away, root);
    };
    f.call(0x3F00, static_cast<uint16_t>(h), 4, buffer);
    EXPECT_EQ(raised.size(), 1u);
    EXPECT_EQ(f.failed() ? f.error() : 0, 6);

    fs::rename(root, away);
    raised.clear();
    f.call(0x3E00, static_cast<uint16_t>(kept));
    EXPECT_FALSE(f.failed());
    EXPECT_TRUE(raised.empty());
}

// The DOS path of a host path on a drive mapped to the host root, through the kernel's own
// listings; empty when a step has no DOS name.
std::string dos_path_on_root_drive(const fs::path& host) {
    // Walks down from the root one part at a time, reading each directory to find the DOS name of
    // the next part. For /tmp/x it gives D:\TMP\X, if no other entry there holds those names.
    std::string out = "D:";
    fs::path at = "/";
    for (const fs::path& part : host.relative_path()) {
        machine::UniqueFd dir(::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        machine::DirListing listing;
        if (!dir || machine::read_listing(dir.fd, listing) != 0) return "";
        std::string name;
        for (const machine::ListedEntry& e : listing.entries)
            if (e.host == part.string()) name = machine::dos_text(e.key);
        if (name.empty()) return "";
        out += "\\" + name;
        at /= part;
    }
    return out;
}

// A rename between two host file systems under one drive is DOS's move to another drive.
TEST(DosFiles, RenameOntoAnotherHostFileSystemIsNotTheSameDevice) {
    DosFixture f([](machine::MachineConfig& c) { c.drives.push_back({'D', "/"}); });
    // mkdtemp writes the name it chose over the X's, so `pattern` must be a modifiable string;
    // after the call it holds the real path.
    std::string pattern = "/dev/shm/duodir-test-XXXXXX";
    if (!fs::is_directory("/dev/shm") || !::mkdtemp(pattern.data())) GTEST_SKIP() << "no /dev/shm";
    fs::path other = pattern;
    f.tree.file("A.TXT", "stays");
    std::string from = dos_path_on_root_drive(f.tree.root / "A.TXT"), to = dos_path_on_root_drive(other);
    // The test needs two different devices, and paths short enough for DOS: `to` is held to 60
    // characters because \A.TXT adds 6 more.
    if (stat_of(other).st_dev == stat_of(f.tree.root).st_dev || from.empty() || to.empty() || from.size() > 70 ||
        to.size() > 60) {
        fs::remove_all(other);
        GTEST_SKIP() << "no second file system within DOS's reach";
    }
    // 56h takes the old name in DX and the new one in DI. Both are on D:, so error 11h, not same
    // device, can only come from the host's two file systems.
    f.call(0x5600, 0, 0, f.text(from), 0, f.text(to + "\\A.TXT"));
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(f.error(), 0x11);
    EXPECT_EQ(f.tree.read("A.TXT"), "stays");
    EXPECT_TRUE(fs::is_empty(other));
    fs::remove_all(other);
}

// Makefile beside MAKEFILE has an alias; copied where a Makefile is already, the copy cannot
// take its source's host name and takes the ordinary new one, leaving that file alone.
TEST(DosFiles, ACopyWhoseHostNameIsTakenGetsAnOrdinaryName) {
    DosFixture f;
    f.tree.file("SRC/MAKEFILE", "upper");
    f.tree.file("SRC/Makefile", "mixed");
    f.tree.file("DST/Makefile", "already there");
    std::string alias;
    // MAKEFILE has its own spelling as its DOS name, so the remaining entry is the alias of
    // Makefile. Attributes 06h admit hidden and system files but no directories, which leaves .
    // and .. out.
    for (const std::string& n : f.names("C:\\SRC\\*.*", 0x06))
        if (n != "MAKEFILE") alias = n;
    ASSERT_EQ(alias.rfind("MAK~", 0), 0u);

    int in = f.open("C:\\SRC\\" + alias);
    int out = f.create("C:\\DST\\" + alias);
    ASSERT_GE(out, 5) << "error " << f.error();
    f.write(out, f.read_all(in));
    f.close(out);
    f.close(in);
    std::string lower = alias;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(host_names(f.tree.root / "DST"), (std::vector<std::string>{"Makefile", lower}));
    EXPECT_EQ(f.tree.read("DST/Makefile"), "already there");
    EXPECT_EQ(f.tree.read("DST/" + lower), "mixed");
}

TEST(DosFiles, RenameMovesWithoutReplacing) {
    DosFixture f([](machine::MachineConfig& c) { c.drives.push_back({'D', c.working_dir + "/d"}); });
    f.tree.file("Makefile", "make");
    f.tree.file("OLD.TXT", "old");
    f.tree.file("TAKEN.TXT", "taken");
    f.tree.file("d/OTHER");
    f.tree.dir("SUB");
    f.tree.dir("TREE/INNER");
    auto rename = [&](const std::string& from, const std::string& to) {
        f.call(0x5600, 0, 0, f.text(from), 0, f.text(to));
        return f.failed() ? f.error() : 0;
    };
    struct Case {
        const char* from;
        const char* to;
        uint16_t error;
    };
    // The rows run in order and build on each other: NEW.TXT exists only after the first, FOREST
    // only after TREE is renamed. A directory can be renamed in place but not moved, hence 5 for
    // INNER. D: gives 11h although its directory lies inside C:'s tree. A file renamed to its own
    // name gets 5, as for another name that exists.
    const Case cases[] = {
        {"C:\\OLD.TXT", "C:\\NEW.TXT", 0},            {"C:\\MAKEFILE", "C:\\SUB\\MAKEFILE", 0},
        {"C:\\NEW.TXT", "C:\\TAKEN.TXT", 5},           {"C:\\NEW.TXT", "D:\\NEW.TXT", 0x11},
        {"C:\\MISSING", "C:\\ANY", 2},                 {"C:\\TREE", "C:\\FOREST", 0},
        {"C:\\FOREST\\INNER", "C:\\SUB\\INNER", 5},    {"C:\\NEW.TXT", "C:\\NODIR\\NEW.TXT", 3},
        {"C:\\NEW.TXT", "C:\\*.TXT", 3},               {"C:\\NEW.TXT", "C:\\NEW.TXT", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(rename(c.from, c.to), c.error);
    }
    EXPECT_EQ(host_names(f.tree.root), (std::vector<std::string>{"SUB", "TAKEN.TXT", "d", "forest", "new.txt"}));
    EXPECT_EQ(host_names(f.tree.root / "SUB"), (std::vector<std::string>{"Makefile"})) << "same DOS name, same host name";
    EXPECT_EQ(f.tree.read("TAKEN.TXT"), "taken");
    EXPECT_EQ(f.tree.read("new.txt"), "old");
}

TEST(DosFiles, DeleteAndDirectories) {
    DosFixture f;
    f.tree.file("GONE.TXT");
    make_read_only(f.tree.file("RO.TXT", "keep"));
    f.tree.file("FULL/INSIDE");
    f.tree.dir("EMPTY");
    f.tree.dir("HERE");
    f.tree.file("TARGET", "stays");
    fs::create_symlink("TARGET", f.tree.root / "LINK");
    // Makes HERE the current directory, so that removing it gives 10h, the error for removing the
    // current directory.
    f.call(0x3B00, 0, 0, f.text("\\HERE"));
    struct Case {
        int function;
        const char* path;
        uint16_t error;
    };
    // Function 41h deletes a file, 39h makes a directory and 3Ah removes one. The order matters:
    // GONE.TXT, NEWDIR and EMPTY each come twice, and the second row depends on the first having
    // worked. Removing a missing directory, or a file, gives 3, path not found, where deleting a
    // missing file gives 2.
    const Case cases[] = {
        {0x41, "C:\\GONE.TXT", 0},  {0x41, "C:\\GONE.TXT", 2}, {0x41, "C:\\RO.TXT", 5},
        {0x41, "C:\\FULL", 5},      {0x41, "C:\\LINK", 0},     {0x41, "C:\\*.*", 3},
        {0x39, "C:\\NEWDIR", 0},    {0x39, "C:\\NEWDIR", 5},   {0x39, "C:\\RO.TXT", 5},
        {0x39, "C:\\NO\\NEW", 3},   {0x3A, "C:\\FULL", 5},     {0x3A, "C:\\EMPTY", 0},
        {0x3A, "C:\\EMPTY", 3},     {0x3A, "C:\\RO.TXT", 3},   {0x3A, "C:\\HERE", 0x10},
        {0x3A, "C:\\", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.function) + " " + c.path);
        f.call(static_cast<uint16_t>(c.function << 8), 0, 0, f.text(c.path));
        EXPECT_EQ(f.failed() ? f.error() : 0, c.error);
    }
    EXPECT_EQ(host_names(f.tree.root),
              (std::vector<std::string>{"FULL", "HERE", "RO.TXT", "TARGET", "newdir"}));
    EXPECT_EQ(f.tree.read("RO.TXT"), "keep");
    EXPECT_EQ(f.tree.read("TARGET"), "stays") << "a link is removed, never its target";
}

TEST(DosFiles, AttributesAndTheArchiveStamp) {
    DosFixture f;
    fs::path file = f.tree.file("DATA.TXT", "one");
    EXPECT_EQ(attributes_of(f, "C:\\DATA.TXT"), 0x20) << "no DOSATTRIB: archive";

    struct Step {
        uint16_t set;
        uint16_t expect;
        const char* dosattrib;
        bool writable;
    };
    // Read-only is kept in the host's write bits, the rest in user.DOSATTRIB: setting 27h stores
    // 0x26 there and makes the file unwritable, and 01h alone stores 0x0. The steps share one
    // file, so the last starts from a read-only one.
    const Step steps[] = {
        {0x01, 0x01, "0x0", false}, {0x00, 0x00, "0x0", true}, {0x22, 0x22, "0x22", true},
        {0x27, 0x27, "0x26", false}, {0x00, 0x00, "0x0", true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.set);
        f.call(0x4301, 0, s.set, f.text("C:\\DATA.TXT"));
        EXPECT_FALSE(f.failed());
        EXPECT_EQ(attributes_of(f, "C:\\DATA.TXT"), s.expect);
        EXPECT_EQ(xattr_of(file, "user.DOSATTRIB"), s.dosattrib);
        EXPECT_EQ((stat_of(file).st_mode & S_IWUSR) != 0, s.writable);
    }
    EXPECT_NE(xattr_of(file, "user.duodir.stamp"), "(none)");

    // The host changes the file: archive is back.
    { std::ofstream(file, std::ios::app) << "two"; }
    // The block above ends the stream's life, which flushes and closes the file before the
    // attributes are read. The file no longer matches its stamp, so the cleared archive bit no
    // longer counts.
    EXPECT_EQ(attributes_of(f, "C:\\DATA.TXT"), 0x20);

    // Cleared again, then written through DOS: archive set and kept.
    f.call(0x4301, 0, 0, f.text("C:\\DATA.TXT"));
    EXPECT_EQ(attributes_of(f, "C:\\DATA.TXT"), 0x00);
    int h = f.open("C:\\DATA.TXT", 1);
    f.write(h, "x");
    f.close(h);
    EXPECT_EQ(xattr_of(file, "user.DOSATTRIB"), "0x20");
    EXPECT_EQ(attributes_of(f, "C:\\DATA.TXT"), 0x20);

    f.tree.dir("DIR");
    // Of 23h only hidden is kept: read-only and archive are dropped without an error, and reading
    // adds 10h, the directory bit, which gives 12h.
    f.call(0x4301, 0, 0x23, f.text("C:\\DIR"));
    EXPECT_FALSE(f.failed());
    EXPECT_EQ(attributes_of(f, "C:\\DIR"), 0x12) << "directories: hidden and system only";
    struct Bad {
        uint16_t cx;
        const char* path;
        uint16_t error;
    };
    // 10h and 08h are the directory and volume label bits, which this function can't set on a
    // file.
    const Bad bad[] = {{0x10, "C:\\DATA.TXT", 5}, {0x08, "C:\\DATA.TXT", 5}, {0x00, "C:\\MISSING", 2}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.cx);
        f.call(0x4301, 0, b.cx, f.text(b.path));
        EXPECT_EQ(f.error(), b.error);
    }
}

constexpr uid_t NOBODY = 65534;

// What 43h/01 and then 43h/00 give an unprivileged user: the kernel runs in a child that has
// dropped to uid and gid 65534, and the results come back through a pipe.
struct AsNobody {
    // Stays false if the pipe, the fork or the change of user failed, so that this isn't taken for
    // a refusal by DOS.
    bool ran = false;
    bool failed = false;
    uint16_t error = 0, attributes = 0;
};
AsNobody set_attributes_as_nobody(DosFixture& f, const std::string& path, uint16_t attributes) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    // The child has its own copy of the fixture. What it changes in the kernel's memory is lost to
    // the parent; its changes to host files stay, and the four numbers come back through the pipe.
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        uint16_t out[4] = {0, 0, 0, 0};
        // The groups go first and the user id last, since a process that has given up root may no
        // longer change its groups.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
            ::setresuid(NOBODY, NOBODY, NOBODY) == 0) {
            out[0] = 1;
            f.call(0x4301, 0, attributes, f.text(path));
            out[1] = f.failed();
            out[2] = f.error();
            out[3] = attributes_of(f, path);
        }
        // The child leaves by _exit, so it runs no destructors or exit handlers on what it shares
        // with the parent and does not go on into the remaining tests.
        ssize_t written = ::write(pipe_fds[1], out, sizeof out);
        ::_exit(written == sizeof out ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    uint16_t in[4] = {0, 0, 0, 0};
    // The parent's write end is closed by now, so if the child dies before writing, the read
    // returns 0 instead of waiting forever.
    ssize_t got = child > 0 ? ::read(pipe_fds[0], in, sizeof in) : 0;
    ::close(pipe_fds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    if (got != sizeof in) return {};
    return {in[0] != 0, in[1] != 0, in[2], in[3]};
}

// Tests run as root, whom the host's permission checks never stop; an owner is stopped from
// writing extended attributes while the file is read-only.
TEST(DosFiles, AttributeChangesWorkForAnOrdinaryOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    DosFixture f;
    // The unprivileged user must be able to work in the directory itself; the loop then checks
    // that its parents can be passed through by others.
    ASSERT_EQ(::chown(f.tree.root.c_str(), NOBODY, NOBODY), 0);
    for (fs::path p = f.tree.root.parent_path(); p != p.root_path(); p = p.parent_path())
        if ((stat_of(p).st_mode & S_IXOTH) == 0) GTEST_SKIP() << p << " is closed to other users";
    struct Case {
        const char* name;
        bool owned;  // by the unprivileged user; else by root
        mode_t mode;
        uint16_t before, set;
        bool fails;
        uint16_t after;  // as 43h/00 gives them
        mode_t mode_after;
    };
    // In the first two rows the owner changes the stored attributes of a read-only file, so it has
    // to become writable for a moment and be 0444 again afterwards. In the last row another user
    // may write the attributes of a 0666 file but not change its mode, so the call must fail and
    // leave both as they were.
    const Case cases[] = {
        {"read-only stays, hidden added", true, 0644, 0x01, 0x03, false, 0x03, 0444},
        {"read-only stays, archive cleared", true, 0644, 0x21, 0x01, false, 0x01, 0444},
        {"read-only cleared", true, 0644, 0x01, 0x22, false, 0x22, 0644},
        {"read-only set", true, 0644, 0x20, 0x23, false, 0x23, 0444},
        {"nothing read-only", true, 0644, 0x22, 0x00, false, 0x00, 0644},
        {"another's read-only file", false, 0644, 0x01, 0x03, true, 0x01, 0444},
        {"another's file open to all, made read-only", false, 0666, 0x20, 0x01, true, 0x20, 0666},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "F" + std::to_string(n++) + ".TXT";
        fs::path file = f.tree.file(name, "data");
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        f.call(0x4301, 0, c.before, f.text("C:\\" + name));
        ASSERT_FALSE(f.failed());
        ASSERT_EQ(::chown(file.c_str(), c.owned ? NOBODY : 0, c.owned ? NOBODY : 0), 0);
        std::string dosattrib = xattr_of(file, "user.DOSATTRIB");

        AsNobody r = set_attributes_as_nobody(f, "C:\\" + name, c.set);
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(r.failed ? r.error : 0, c.fails ? 5 : 0);
        EXPECT_EQ(r.attributes, c.after);
        EXPECT_EQ(stat_of(file).st_mode & 07777, c.mode_after);
        // Every row that succeeds changes hidden, system or archive, so the stored attribute has
        // to differ afterwards; a refused call has to leave it untouched.
        EXPECT_EQ(xattr_of(file, "user.DOSATTRIB") == dosattrib, c.fails || c.set == c.before);
    }
}

// On a file system without user extended attributes, hidden, system and archive are kept in
// memory for the run, and the run says so at its end.
TEST(DosFiles, AttributesLiveInMemoryWithoutExtendedAttributes) {
    // ramfs refuses user extended attributes (tmpfs takes them on current kernels).
    std::string skipped = testing_support::on_private_mount("ramfs", "mode=0755", [](const fs::path& ram) {
        // Replaces C: rather than adding a drive, so the files are made straight in the mount and
        // not in the fixture's own tree.
        DosFixture f([&ram](machine::MachineConfig& c) {
            c.working_dir = ram.string();
            c.drives = {{'C', ram.string()}};
        });
        auto file_in_ram = [&ram](const std::string& name, const std::string& contents) {
            std::ofstream(ram / name) << contents;
            return ram / name;
        };
        fs::path file = file_in_ram("DATA.TXT", "one");
        EXPECT_EQ(machine::exit_notes(f.ds->m), "");
        f.call(0x4301, 0, 0x02, f.text("C:\\DATA.TXT"));
        EXPECT_FALSE(f.failed());
        EXPECT_EQ(attributes_of(f, "C:\\DATA.TXT"), 0x02);
        EXPECT_EQ(xattr_of(file, "user.DOSATTRIB"), "(none)");
        { std::ofstream(file, std::ios::app) << "two"; }
        EXPECT_EQ(attributes_of(f, "C:\\DATA.TXT"), 0x22) << "the stamp works in memory too";
        EXPECT_NE(machine::exit_notes(f.ds->m).find("C:"), std::string::npos);

        // What is kept goes with the last name of its inode, so a new file that reuses the inode
        // starts plain.
        fs::path linked = file_in_ram("LINKED.TXT", "");
        fs::create_hard_link(linked, ram / "SECOND.TXT");
        fs::create_directory(ram / "DIR");
        auto& kept = f.ds->m.drives.host.memory_attributes;
        for (const char* path : {"C:\\LINKED.TXT", "C:\\DIR"}) f.call(0x4301, 0, 0x06, f.text(path));
        // The pairs are taken while the names exist, since they can't be looked up after the
        // deletes.
        std::pair<dev_t, ino_t> data{stat_of(file).st_dev, stat_of(file).st_ino},
            dir{stat_of(ram / "DIR").st_dev, stat_of(ram / "DIR").st_ino},
            both{stat_of(linked).st_dev, stat_of(linked).st_ino};
        ASSERT_EQ(kept.count(data) + kept.count(dir) + kept.count(both), 3u);
        f.call(0x4100, 0, 0, f.text("C:\\DATA.TXT"));
        f.call(0x3A00, 0, 0, f.text("C:\\DIR"));
        f.call(0x4100, 0, 0, f.text("C:\\LINKED.TXT"));
        EXPECT_EQ(kept.count(data), 0u);
        EXPECT_EQ(kept.count(dir), 0u);
        EXPECT_EQ(attributes_of(f, "C:\\SECOND.TXT"), 0x06) << "the other name still has them";
    });
    // GTEST_SKIP returns from the function it stands in, so the reason is carried out of the
    // lambda and used in the test body.
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
