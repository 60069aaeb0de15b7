// The DOS kernel serving FAT images as drives through the gateway: find in on-disk order, the
// handle and entry functions, DOS's rules, function 36h and the label, each checked afterwards
// with fsck.fat -n and mtools; an absent image is a drive that is not ready; a damaged one
// gives DOS errors and a note at exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "machine/dos/command_bridge.hpp"
#include "machine/dos/dos_kernel.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/fatimage/fat_entries.hpp"
#include "machine/machine.hpp"
#include "program/platform/memory_pool.hpp"
#include "support/dos_fixture.hpp"
#include "support/fat_tools.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::DosFixture;
using testing_support::FindRow;
using testing_support::MdirRow;

// C is a host directory, E an image made by mkfs.fat with mtools' files on it.
struct ImageDrive {
    testing_support::TempTree images;
    fs::path image = testing_support::make_fat_image(images.root, "disk.img", 1440, {"-n", "FLOPPY"});
    DosFixture f{[this](machine::MachineConfig& c) { c.drives.push_back({'E', image.string(), true}); }};

    void put(const std::string& target, const std::string& contents) {
        fs::path host = images.file("put.tmp", contents);
        testing_support::mcopy_in(image, host, target);
        fs::remove(host);
    }
    void expect_clean() {
        testing_support::ToolRun fsck = testing_support::fsck_fat(image);
        EXPECT_EQ(fsck.status, 0) << fsck.output;
    }
    // What find shows, as mdir shows it.
    std::vector<MdirRow> found_rows(const std::string& pattern) {
        std::vector<MdirRow> rows;
        for (const FindRow& r : f.find_all(pattern))
            rows.push_back({r.name, (r.attributes & 0x10) != 0, r.size, testing_support::dos_date_text(r.date),
                            testing_support::dos_time_text(r.time), ""});
        return rows;
    }
    std::vector<MdirRow> mdir_rows(const std::string& dir) {
        std::vector<MdirRow> rows = testing_support::mdir(image, dir);
        for (MdirRow& r : rows) {
            r.long_name.clear();
            for (char& c : r.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return rows;
    }
};

TEST(DosImage, FindGivesTheEntriesInOnDiskOrderAsMtoolsShowsThem) {
    ImageDrive d;
    d.put("ZETA.TXT", "zeta");
    d.put("Long File Name.txt", "long");
    testing_support::mmd(d.image, "SUB");
    d.put("SUB/B.TXT", "bee");
    d.put("ALPHA.TXT", std::string(3000, 'a'));
    EXPECT_EQ(d.f.names("E:\\*.*"), (std::vector<std::string>{"ZETA.TXT", "LONGFI~1.TXT", "SUB", "ALPHA.TXT"}))
        << "on-disk order, not sorted; the label and long-name slots left out";
    EXPECT_EQ(d.found_rows("E:\\*.*"), d.mdir_rows(""));
    EXPECT_EQ(d.found_rows("E:\\SUB\\*.*"), d.mdir_rows("SUB"));
    EXPECT_EQ(d.f.names("E:\\SUB\\*.*"), (std::vector<std::string>{".", "..", "B.TXT"})) << "as they lie on the disk";
    EXPECT_EQ(d.f.names("E:\\*.*", 0x06), (std::vector<std::string>{"ZETA.TXT", "LONGFI~1.TXT", "ALPHA.TXT"}));
    EXPECT_EQ(d.f.names("E:\\A*.TXT"), (std::vector<std::string>{"ALPHA.TXT"}));
    EXPECT_EQ(d.f.names("E:\\SUB\\B.TXT"), (std::vector<std::string>{"B.TXT"}));
    EXPECT_TRUE(d.f.find_all("E:\\NONE\\*.*").empty());
    EXPECT_EQ(d.f.error(), 0x03);

    // The label: 4Eh with mask 08h and the extended FCB search.
    EXPECT_EQ(d.f.names("E:\\*.*", 0x08), (std::vector<std::string>{"FLOPPY"}));
    platform::Near fcb = d.f.ds->near_buffer(44);
    uint8_t* b = platform::bytes_at(fcb, 44);
    std::memset(b, 0, 44);
    b[0] = 0xFF;
    b[6] = 0x08;
    b[7] = 5;  // E
    std::memset(b + 8, '?', 11);
    d.f.call(0x1100, 0, 0, fcb);
    EXPECT_EQ(d.f.last.ax & 0xFF, 0);
    std::string label;
    for (int i = 0; i < 11; ++i) label += static_cast<char>(d.f.dta_byte(8 + i));
    EXPECT_EQ(label, "FLOPPY     ");
}

TEST(DosImage, FilesAndEntriesChangedThroughTheKernelAreWhatMtoolsAndFsckSee) {
    ImageDrive d;
    DosFixture& f = d.f;
    d.f.tree.file("HOST.TXT", std::string(5000, 'h'));
    // A host file copied onto the image, with its date and time.
    int from = f.open("C:\\HOST.TXT");
    int to = f.create("E:\\COPY.TXT");
    ASSERT_GE(from, 5);
    ASSERT_GE(to, 5);
    std::string bytes = f.read_all(from);
    for (size_t at = 0; at < bytes.size(); at += 1000) EXPECT_EQ(f.write(to, bytes.substr(at, 1000)), 1000);
    constexpr uint16_t DATE = (44 << 9) | (7 << 5) | 14, TIME = (13 << 11) | (30 << 5) | 10;  // 2024-07-14 13:30:20
    f.call(0x5701, static_cast<uint16_t>(to), TIME, DATE);
    EXPECT_FALSE(f.failed());
    f.close(to);
    f.close(from);
    EXPECT_EQ(testing_support::mtype(d.image, "COPY.TXT"), bytes);
    // Directories, a move into one, a rename, attributes, a delete.
    platform::Near sub = f.text("E:\\SUB");
    f.call(0x3900, 0, 0, sub);
    EXPECT_FALSE(f.failed());
    f.call(0x5600, 0, 0, f.text("E:\\COPY.TXT"), 0, f.text("E:\\SUB\\MOVED.TXT"));
    EXPECT_FALSE(f.failed());
    f.call(0x5600, 0, 0, f.text("E:\\SUB"), 0, f.text("E:\\DIR"));
    EXPECT_FALSE(f.failed());
    f.call(0x4301, 0, 0x21, f.text("E:\\DIR\\MOVED.TXT"));
    EXPECT_FALSE(f.failed());
    EXPECT_EQ(testing_support::mattrib(d.image, "DIR/MOVED.TXT"), "AR");
    f.call(0x4300, 0, 0, f.text("E:\\DIR\\MOVED.TXT"));
    EXPECT_EQ(f.last.cx, 0x21);
    int gone = f.create("E:\\GONE.TXT");
    f.close(gone);
    f.call(0x4100, 0, 0, f.text("E:\\GONE.TXT"));
    EXPECT_FALSE(f.failed());
    d.expect_clean();
    EXPECT_EQ(d.mdir_rows(""), (std::vector<MdirRow>{{"DIR", true, 0, d.mdir_rows("")[0].date, d.mdir_rows("")[0].time, ""}}));
    EXPECT_EQ(d.found_rows("E:\\DIR\\*.*"), d.mdir_rows("DIR"));
    std::vector<MdirRow> moved = d.mdir_rows("DIR");
    ASSERT_EQ(moved.size(), 3u) << "., .. and the file";
    moved.erase(moved.begin(), moved.begin() + 2);
    EXPECT_EQ(moved[0].name, "MOVED.TXT");
    EXPECT_EQ(moved[0].size, 5000u);
    EXPECT_EQ(moved[0].date, "2024-07-14");
    EXPECT_EQ(moved[0].time, "13:30");
    // And back to the host: the copy reads the same.
    int back = f.open("E:\\DIR\\MOVED.TXT");
    EXPECT_EQ(f.read_all(back), bytes);
    f.call(0x5700, static_cast<uint16_t>(back));
    EXPECT_EQ(f.last.dx, DATE);
    EXPECT_EQ(f.last.cx, TIME);
    f.close(back);
    // An empty directory goes; function 36h's figures are fsck's.
    f.call(0x4301, 0, 0, f.text("E:\\DIR\\MOVED.TXT"));
    f.call(0x4100, 0, 0, f.text("E:\\DIR\\MOVED.TXT"));
    f.call(0x3A00, 0, 0, f.text("E:\\DIR"));
    EXPECT_FALSE(f.failed());
    d.expect_clean();
    f.call(0x3600, 0, 0, 5);
    testing_support::ClusterCounts counts = testing_support::fsck_clusters(d.image);
    EXPECT_EQ(f.last.ax, 1) << "sectors per cluster";
    EXPECT_EQ(f.last.cx, 512);
    EXPECT_EQ(f.last.dx, counts.total);
    EXPECT_EQ(f.last.bx, counts.total - counts.used);
}

TEST(DosImage, DosRulesHoldOnAnImage) {
    ImageDrive d;
    DosFixture& f = d.f;
    d.put("FILE.TXT", "keep me");
    testing_support::mmd(d.image, "SUB");
    d.put("SUB/IN.TXT", "in");
    testing_support::run_tool("mattrib", {"-i", d.image.string(), "+r", "::/SUB/IN.TXT"});
    std::string before = testing_support::mtype(d.image, "FILE.TXT");
    struct Case {
        const char* name;
        uint16_t ax;
        std::string path, second;
        uint16_t error;
    };
    const Case cases[] = {
        {"read-only not opened for writing", 0x3D01, "E:\\SUB\\IN.TXT", "", 0x05},
        {"read-only not deleted", 0x4100, "E:\\SUB\\IN.TXT", "", 0x05},
        {"read-only not created over", 0x3C00, "E:\\SUB\\IN.TXT", "", 0x05},
        {"a directory holding entries stays", 0x3A00, "E:\\SUB", "", 0x05},
        {"a rename never replaces", 0x5600, "E:\\FILE.TXT", "E:\\SUB\\IN.TXT", 0x05},
        {"a missing file", 0x3D00, "E:\\NONE.TXT", "", 0x02},
        {"a missing directory", 0x3D00, "E:\\NONE\\F.TXT", "", 0x03},
        {"no climbing above the root", 0x3D00, "E:\\..\\FILE.TXT", "", 0x03},
        {"a move to another drive", 0x5600, "E:\\FILE.TXT", "C:\\FILE.TXT", 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.call(c.ax, 0, 0, f.text(c.path), 0, c.second.empty() ? 0 : f.text(c.second));
        EXPECT_TRUE(f.failed());
        EXPECT_EQ(f.error(), c.error);
    }
    // A file open under one handle is not emptied through another.
    int h = f.open("E:\\FILE.TXT");
    ASSERT_GE(h, 5);
    EXPECT_EQ(f.create("e:\\file.txt"), -1);
    EXPECT_EQ(f.error(), 0x05);
    f.close(h);
    // The current directory is not removed.
    f.call(0x3B00, 0, 0, f.text("E:\\SUB"));
    EXPECT_FALSE(f.failed());
    f.call(0x4301, 0, 0, f.text("E:\\SUB\\IN.TXT"));
    f.call(0x4100, 0, 0, f.text("E:\\SUB\\IN.TXT"));
    f.call(0x3A00, 0, 0, f.text("E:\\SUB"));
    EXPECT_EQ(f.error(), 0x10);
    EXPECT_EQ(testing_support::mtype(d.image, "FILE.TXT"), before);
    d.expect_clean();
}

// An INT 24h handler that counts what it is asked and answers retry a number of times.
struct Counting {
    explicit Counting(DosFixture& f) {
        machine::set_vector(f.ds->m, 0x24, machine::register_handler(f.ds->m, [this](machine::Machine&, machine::Regs& r) {
                                raised.push_back(r.al());
                                if (on_raise) on_raise();
                                r.set_al(retries-- > 0 ? 1 : 3);
                            }));
    }
    std::vector<uint8_t> raised;
    int retries = 0;
    std::function<void()> on_raise;
};

TEST(DosImage, AnAbsentImageIsADriveNotReadyUntilTheFileAppears) {
    testing_support::TempTree t;
    fs::path image = t.root / "floppy.img";
    DosFixture f([&](machine::MachineConfig& c) { c.drives.push_back({'A', image.string(), true}); }, "k");
    Counting critical(f);
    EXPECT_TRUE(f.find_all("A:\\*.*").empty());
    EXPECT_EQ(f.error(), 0x53);
    ASSERT_EQ(critical.raised.size(), 1u);
    EXPECT_EQ(critical.raised[0], 0) << "drive A";
    critical.retries = 1;
    critical.on_raise = [&] {
        testing_support::make_fat_image(t.root, "floppy.img", 720);
        fs::path host = t.file("x.tmp", "inserted");
        testing_support::mcopy_in(image, host, "DISK.TXT");
    };
    EXPECT_EQ(f.names("A:\\*.*"), (std::vector<std::string>{"DISK.TXT"})) << "the disk put in while asked";
    // Another disk in its place: the new file is read after the next key.
    fs::remove(image);
    testing_support::make_fat_image(t.root, "floppy.img", 1440);
    testing_support::mcopy_in(image, t.file("y.tmp", "second"), "OTHER.TXT");
    f.call(0x0800);
    EXPECT_EQ(f.names("A:\\*.*"), (std::vector<std::string>{"OTHER.TXT"}));
}

// The image looked at from its path at the first call after each key and trusted until the
// next: an image gone or replaced since is noticed at the first call after the key (not ready,
// or the new one), and until then the calls go on in the image they started in.
TEST(DosImage, TheImageIsLookedAtAgainAfterEachKey) {
    testing_support::TempTree t;
    fs::path image = testing_support::make_fat_image(t.root, "floppy.img", 720), away = t.root / "away.img";
    DosFixture f([&](machine::MachineConfig& c) { c.drives.push_back({'A', image.string(), true}); }, "abcd");
    Counting critical(f);
    int h = f.create("A:\\FILE.TXT");
    ASSERT_GE(h, 5);
    EXPECT_EQ(f.write(h, "first"), 5);
    fs::rename(image, away);
    EXPECT_EQ(f.write(h, " kept"), 5) << "no key since the image was there";
    f.call(0x0800);
    EXPECT_EQ(f.write(h, "lost"), -1);
    EXPECT_EQ(f.error(), 0x53);
    ASSERT_EQ(critical.raised.size(), 1u) << "the write asked about drive A";
    fs::rename(away, image);
    EXPECT_EQ(f.write(h, "second"), 6);
    f.close(h);
    EXPECT_EQ(critical.raised.size(), 1u);
    EXPECT_EQ(testing_support::mtype(image, "FILE.TXT"), "first keptsecond");

    // Another disk in its place: the calls before the next key still read the first one, and
    // a create goes there too; the first call after the key reads the new one.
    f.call(0x3D00, 0, 0, f.text("A:\\"));
    EXPECT_EQ(f.error(), 0x03);
    fs::rename(image, away);
    testing_support::make_fat_image(t.root, "floppy.img", 1440);
    testing_support::mcopy_in(image, t.file("y.tmp", "other"), "OTHER.TXT");
    EXPECT_EQ(f.names("A:\\*.*"), (std::vector<std::string>{"FILE.TXT"}));
    f.close(f.create("A:\\LATE.TXT"));
    EXPECT_EQ(testing_support::mdir(away, "").size(), 2u) << "the create went to the image the calls started in";
    f.call(0x0800);
    EXPECT_EQ(f.names("A:\\*.*"), (std::vector<std::string>{"OTHER.TXT"}));
    fs::rename(image, t.root / "second.img");
    testing_support::make_fat_image(t.root, "floppy.img", 720);
    testing_support::mcopy_in(image, t.file("z.tmp", "third"), "THIRD.TXT");
    f.call(0x0800);
    h = f.open("A:\\THIRD.TXT");
    ASSERT_GE(h, 5);
    EXPECT_EQ(f.read_all(h), "third");
    f.close(h);
    EXPECT_EQ(testing_support::mdir(t.root / "second.img", "").size(), 1u) << "nothing written to the image taken away";
}

TEST(DosImage, ADamagedImageGivesDosErrorsAndANoteAtExit) {
    ImageDrive d;
    d.put("FILE.TXT", std::string(2000, 'f'));
    // The second FAT copy disagrees with the first.
    {
        std::fstream image(d.image, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(512 + 9 * 512 + 3);  // the second copy of a 1.44M floppy's FAT, cluster 2
        image.put('\x77');
    }
    std::string before = d.images.read("disk.img");
    EXPECT_EQ(d.f.open("E:\\FILE.TXT"), -1);
    EXPECT_EQ(d.f.error(), 0x05);
    EXPECT_EQ(d.f.create("E:\\NEW.TXT"), -1);
    std::string notes = machine::exit_notes(d.f.ds->m);
    EXPECT_NE(notes.find("the image " + d.image.string() + " is damaged"), std::string::npos) << notes;
    EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 1);
    EXPECT_TRUE(d.images.read("disk.img") == before) << "nothing written once damage is seen";
}

}  // namespace

namespace {

// Writes through handles to an entry in the first slot of a root without a label, and
// directories changed between searches: what find gives is the image as mtools reads it.
TEST(DosImage, SearchesSeeEveryChangeTheKernelMade) {
    testing_support::TempTree t;
    fs::path image = testing_support::make_fat_image(t.root, "plain.img", 720);
    DosFixture f([&](machine::MachineConfig& c) { c.drives.push_back({'E', image.string(), true}); }, "k");
    for (const char* name : {"E:\\FIRST.TXT", "E:\\SECOND.TXT", "E:\\THIRD.TXT"}) {
        int h = f.create(name);
        ASSERT_GE(h, 5);
        EXPECT_EQ(f.write(h, std::string(700, 'x')), 700);
        f.close(h);
    }
    EXPECT_EQ(f.names("E:\\*.*"), (std::vector<std::string>{"FIRST.TXT", "SECOND.TXT", "THIRD.TXT"}));
    int h = f.open("E:\\FIRST.TXT", 2);
    EXPECT_EQ(f.write(h, std::string(2000, 'y')), 2000);
    f.close(h);
    // A handle's entry written while the search has its directory: the date is seen too.
    constexpr uint16_t DATE = (30 << 9) | (6 << 5) | 15, TIME = (10 << 11) | (20 << 5) | 5;
    h = f.open("E:\\THIRD.TXT", 2);
    f.call(0x5701, static_cast<uint16_t>(h), TIME, DATE);
    EXPECT_FALSE(f.failed());
    f.close(h);
    f.call(0x4100, 0, 0, f.text("E:\\SECOND.TXT"));
    f.call(0x3900, 0, 0, f.text("E:\\SUB"));
    std::vector<FindRow> rows = f.find_all("E:\\*.*");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "FIRST.TXT");
    EXPECT_EQ(rows[0].size, 2000u);
    EXPECT_EQ(rows[1].name, "SUB") << "in the slot SECOND.TXT left";
    EXPECT_EQ(rows[2].name, "THIRD.TXT");
    EXPECT_EQ(rows[2].date, DATE);
    EXPECT_EQ(rows[2].time, TIME);
    std::vector<MdirRow> mdir = testing_support::mdir(image, "");
    ASSERT_EQ(mdir.size(), 3u);
    EXPECT_EQ(mdir[0].size, 2000u);
    // A change made by another tool while the program waits for a key is seen after it.
    f.call(0x0800);
    testing_support::mcopy_in(image, t.file("x.txt", "from mtools"), "MTOOLS.TXT");
    EXPECT_EQ(f.names("E:\\*.*").size(), 4u);
    testing_support::ToolRun fsck = testing_support::fsck_fat(image);
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

// A file written through a handle holds its FAT links and entry until its close, the next key
// wait or the program's end; whenever they are written the image is whole, and a file deleted
// while open leaves its handle nothing to write.
TEST(DosImage, AWrittenFileReachesTheImageAtItsCloseAKeyWaitOrTheEnd) {
    testing_support::TempTree t;
    fs::path image = testing_support::make_fat_image(t.root, "plain.img", 720);
    DosFixture f([&](machine::MachineConfig& c) { c.drives.push_back({'E', image.string(), true}); }, "k");
    auto size_on_image = [&](const std::string& name) -> int64_t {
        for (const MdirRow& row : testing_support::mdir(image, ""))
            if (row.name == name) return static_cast<int64_t>(row.size);
        return -1;
    };
    auto expect_clean = [&] {
        testing_support::ToolRun fsck = testing_support::fsck_fat(image);
        EXPECT_EQ(fsck.status, 0) << fsck.output;
    };
    int h = f.create("E:\\KEY.TXT");
    ASSERT_GE(h, 5);
    EXPECT_EQ(f.write(h, std::string(3000, 'k')), 3000);
    f.call(0x0800);
    EXPECT_EQ(size_on_image("KEY.TXT"), 3000) << "written at the key wait, the handle still open";
    expect_clean();
    EXPECT_EQ(f.write(h, std::string(1000, 'K')), 1000);
    f.close(h);
    EXPECT_EQ(size_on_image("KEY.TXT"), 4000) << "written at the close";
    expect_clean();

    // Deleted while open: the delete finds the file as written so far and frees all of it.
    h = f.create("E:\\GONE.TXT");
    EXPECT_EQ(f.write(h, std::string(5000, 'g')), 5000);
    f.call(0x4100, 0, 0, f.text("E:\\GONE.TXT"));
    EXPECT_FALSE(f.failed());
    EXPECT_EQ(f.write(h, "more"), -1);
    EXPECT_EQ(f.error(), 6);
    f.close(h);
    EXPECT_EQ(size_on_image("GONE.TXT"), -1);
    expect_clean();

    // Left open at the end of the program: written as the handles are closed.
    h = f.create("E:\\END.TXT");
    EXPECT_EQ(f.write(h, std::string(2500, 'e')), 2500);
    machine::close_program_handles(f.ds->m);
    EXPECT_EQ(size_on_image("END.TXT"), 2500);
    EXPECT_EQ(testing_support::mtype(image, "END.TXT"), std::string(2500, 'e'));
    expect_clean();
}

// The FAT kept from call to call: a cluster freed is the first taken again (first fit, as a
// scan from the start finds it), function 36h counts as fsck does after every kind of change,
// and clusters another tool took while the program waited for a key are never given out
// again.
TEST(DosImage, ClustersAreTakenFirstFitAndCountedAcrossCalls) {
    testing_support::TempTree t;
    fs::path image = testing_support::make_fat_image(t.root, "plain.img", 720);
    DosFixture f([&](machine::MachineConfig& c) { c.drives.push_back({'E', image.string(), true}); }, "k");
    auto first_cluster = [&](const std::string& name) {
        machine::FatVolume v;
        v.path = image.string();
        machine::FatEntry e;
        EXPECT_EQ(machine::fat_lookup(v, testing_support::dos_names(name), e), 0) << name;
        return e.cluster;
    };
    auto expect_counted = [&](const char* after) {
        SCOPED_TRACE(after);
        f.call(0x3600, 0, 0, 5);
        testing_support::ClusterCounts counts = testing_support::fsck_clusters(image);
        EXPECT_EQ(f.last.bx, counts.total - counts.used);
        testing_support::ToolRun fsck = testing_support::fsck_fat(image);
        EXPECT_EQ(fsck.status, 0) << fsck.output;
    };
    auto write_file = [&](const std::string& name, size_t bytes) {
        int h = f.create(name);
        ASSERT_GE(h, 5);
        EXPECT_EQ(f.write(h, std::string(bytes, 'x')), static_cast<int>(bytes));
        f.close(h);
    };
    expect_counted("nothing yet");
    for (const char* name : {"E:\\A.TXT", "E:\\B.TXT", "E:\\C.TXT"}) write_file(name, 2000);  // 2 clusters each
    expect_counted("three files");
    const uint32_t b = first_cluster("B.TXT");
    f.call(0x4100, 0, 0, f.text("E:\\B.TXT"));
    expect_counted("a delete");
    write_file("E:\\D.TXT", 700);
    EXPECT_EQ(first_cluster("D.TXT"), b) << "the first free cluster, freed by the delete";
    write_file("E:\\E.TXT", 3000);
    EXPECT_EQ(first_cluster("E.TXT"), b + 1) << "the rest of the hole first";
    expect_counted("the hole filled");
    int h = f.open("E:\\A.TXT", 2);
    f.call(0x4000, static_cast<uint16_t>(h), 0, 0);  // a write of 0 bytes at the start: cut to nothing
    f.close(h);
    expect_counted("a cut");
    f.call(0x0800);
    testing_support::mcopy_in(image, t.file("x.txt", std::string(1500, 'm')), "MTOOLS.TXT");
    const uint32_t taken = first_cluster("MTOOLS.TXT");
    write_file("E:\\F.TXT", 2000);
    EXPECT_NE(first_cluster("F.TXT"), taken);
    expect_counted("a file another tool wrote, then one more");
    EXPECT_EQ(testing_support::mtype(image, "MTOOLS.TXT"), std::string(1500, 'm'));
}

}  // namespace

namespace {

// No host directory stands behind a directory of an image: a host program is never started in
// some other directory with entry names that name nothing on the host.
TEST(DosImage, NoHostProgramRunsFromAnImagesDirectory) {
    ImageDrive d;
    d.put("README.TXT", "on the image");
    d.f.call(0x0E00, 0, 0, 4);  // E: becomes the current drive
    machine::ChildProgram child;
    EXPECT_EQ(machine::host_launch(d.f.ds->m, "Z:\\COMMAND.COM", "", child), 0x05);
    EXPECT_EQ(machine::host_launch(d.f.ds->m, "Z:\\COMMAND.COM", "/C ED README.TXT", child), 0x05);
    d.f.call(0x0E00, 0, 0, 2);  // back on C:, a host directory
    EXPECT_EQ(machine::host_launch(d.f.ds->m, "Z:\\COMMAND.COM", "", child), 0);
}

}  // namespace
