// What the kernel tells the console besides the screen and the keys: where the program is, at
// the key waits where that changed (host directories by their real host names, image drives by
// their DOS path and image), and, as it reads a file, which file and how far, when the console
// asks for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "machine/console/headless_console.hpp"
#include "support/dos_fixture.hpp"
#include "support/fat_tools.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::DosFixture;

struct Keys {
    std::istringstream keys{std::string(16, 'k')};
};

// A headless console that keeps what the kernel tells it.
struct RecordingConsole : Keys, machine::HeadlessConsole {
    RecordingConsole() : machine::HeadlessConsole(keys, {}) {}
    void place_changed(const machine::Place& place) override { places.push_back(place); }
    bool wants_file_progress() override { return wants; }
    void file_progress(const machine::FileProgress& progress) override { reads.push_back(progress); }

    bool wants = false;
    std::vector<machine::Place> places;
    std::vector<machine::FileProgress> reads;
};

// C is a host directory, E an image.
struct Drives {
    testing_support::TempTree images;
    fs::path image = testing_support::make_fat_image(images.root, "floppy.img", 1440);
    RecordingConsole console;  // outlives the machine
    DosFixture f{[this](machine::MachineConfig& c) { c.drives.push_back({'E', image.string(), true}); }};

    Drives() { f.ds->m.console = &console; }
    void key() { f.call(0x0800); }
    void change_directory(const std::string& path) {
        f.call(0x3B00, 0, 0, f.text(path));
        ASSERT_FALSE(f.failed()) << path;
    }
};

TEST(ConsoleReports, WhereTheProgramIsAtTheKeyWaitsWhereItChanged) {
    Drives d;
    d.f.tree.dir("Src/Lib");
    testing_support::mmd(d.image, "DOCS");
    const std::string root = d.f.tree.root.string();

    d.key();
    ASSERT_EQ(d.console.places.size(), 1u);
    EXPECT_EQ(d.console.places[0], (machine::Place{root, "", ""}));
    d.key();
    EXPECT_EQ(d.console.places.size(), 1u) << "the same place is not told again";

    d.change_directory("C:\\SRC");
    d.change_directory("LIB");
    EXPECT_EQ(d.console.places.size(), 1u) << "told at a key wait only";
    d.key();
    ASSERT_EQ(d.console.places.size(), 2u);
    EXPECT_EQ(d.console.places[1].host_directory, root + "/Src/Lib") << "the real host names";

    d.f.call(0x0E00, 0, 0, 4);  // E:
    d.change_directory("E:\\DOCS");
    d.key();
    ASSERT_EQ(d.console.places.size(), 3u);
    EXPECT_EQ(d.console.places[2], (machine::Place{"", "E:\\DOCS", d.image.string()}));
    d.change_directory("E:\\");
    d.key();
    ASSERT_EQ(d.console.places.size(), 4u);
    EXPECT_EQ(d.console.places[3], (machine::Place{"", "E:\\", d.image.string()}));
}

TEST(ConsoleReports, AReadTellsTheFileAndHowFarWhenTheConsoleAsks) {
    Drives d;
    d.f.tree.file("Data.bin", std::string(1000, 'd'));
    fs::path host = d.images.file("put.tmp", std::string(700, 'i'));
    testing_support::mcopy_in(d.image, host, "IMAGE.DAT");
    platform::Near buffer = d.f.ds->near_buffer(512);

    struct Case {
        const char* path;
        std::string name;  // as the console is told
        uint64_t size;
    };
    const Case cases[] = {
        {"C:\\DATA.BIN", "Data.bin", 1000},
        {"E:\\IMAGE.DAT", "IMAGE.DAT", 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        d.console.reads.clear();
        d.console.wants = false;
        int h = d.f.open(c.path);
        ASSERT_GE(h, 5);
        d.f.call(0x3F00, static_cast<uint16_t>(h), 300, buffer);
        EXPECT_TRUE(d.console.reads.empty()) << "not asked for";
        d.console.wants = true;
        d.f.call(0x3F00, static_cast<uint16_t>(h), 300, buffer);
        d.f.call(0x3F00, static_cast<uint16_t>(h), 512, buffer);
        ASSERT_EQ(d.console.reads.size(), 2u);
        EXPECT_EQ(d.console.reads[0].name, c.name);
        EXPECT_EQ(d.console.reads[0].position, 600u);
        EXPECT_EQ(d.console.reads[0].size, c.size);
        EXPECT_EQ(d.console.reads[1].position, c.size) << "read to its end";
        d.f.close(h);
    }
}

}  // namespace
