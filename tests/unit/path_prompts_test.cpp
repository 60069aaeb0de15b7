// The path mode of open_panel_path, as the program launcher uses it after a child program: the
// panel's path read again and drawn at the index and row it had.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "program/core/panel.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "program/panels/panel_info.hpp"
#include "program/platform/memory_pool.hpp"
#include "program/platform/static_data.hpp"
#include "program/prompts/path_prompts.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/key_codes.hpp"
#include "program/screen/window.hpp"
#include "support/dos_fixture.hpp"
#include "unit/screen_block.hpp"

namespace {

using namespace testing_support;

// Drive C with SUB holding 30 files; the two panels and their windows as start-up makes them,
// neither with a listing yet.
struct PathMode {
    DosFixture dos{[](machine::MachineConfig& c) {
        std::filesystem::create_directories(std::filesystem::path(c.working_dir) / "SUB");
        for (int i = 0; i < 30; ++i) std::ofstream(std::filesystem::path(c.working_dir) / "SUB" / ("F" + std::to_string(i)));
    }};
    PathMode() {
        platform::StaticData& s = platform::statics();
        for (int w = 1; w <= 4; ++w) {
            s.panels[w] = platform::pool_alloc(core::PANEL_REQUEST);
            std::memset(platform::bytes_at(s.panels[w], core::PANEL_REQUEST), 0, core::PANEL_REQUEST);
        }
        for (int w = 1; w <= 2; ++w) {
            core::panel(w).drive_info = platform::pool_alloc(panels::DISK_INFO_BYTES);
            core::panel(w).drive = 0xFFFF;
            core::panel(w).content = core::CONTENT_NOTICE;
        }
        s.start_drive = 'C';
        dirmodel::set_transfer_area();
        screen::init_windows();
        screen::define_window(screen::WINDOW_LEFT, screen::ATTR_NORMAL, 0, 0, 22, 38);
        screen::define_window(screen::WINDOW_RIGHT, screen::ATTR_NORMAL, 0, 41, 22, 79);
        screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
        core::set_current_panel(1);
    }
    std::string title(int w) {
        std::string t = screen_block::glyphs(machine::take_snapshot(dos.ds->m.video, 0), 1, w == 1 ? 1 : 42, 37);
        t.erase(t.find_last_not_of(' ') + 1);
        return t.erase(0, t.find_first_not_of(' '));
    }
};

// Every byte on the pool's free list.
uint32_t free_bytes() {
    uint32_t total = 0;
    for (platform::Near b = platform::free_list_head().next; b != 0; b = platform::at<platform::BlockHeader>(b).next)
        total += platform::at<platform::BlockHeader>(b).size;
    return total;
}

TEST(OpenPanelPath, PathModeReadsThePathAgainAtItsIndexAndRow) {
    PathMode p;
    prompts::open_panel_path(screen::KEY_F6, "C:\\SUB\\", 25, 5);
    const core::Panel& right = core::panel(2);
    EXPECT_EQ(core::current_panel(), 2);
    EXPECT_STREQ(core::panel_path(right), "C:\\SUB\\");
    EXPECT_EQ(right.current, 25);
    EXPECT_EQ(right.pointer_row, 5);
    EXPECT_EQ(right.content, core::CONTENT_LIST);
    EXPECT_EQ(right.drive, 'C');
    EXPECT_EQ(right.last_row, 19);
    EXPECT_EQ(p.title(2), "C:\\SUB");
    EXPECT_EQ(dirmodel::entry_at(right.entries, 1).name, std::string("."));

    // Read again into the same panel: the new list and path replace the old ones, which are freed.
    uint32_t free_before = free_bytes();
    prompts::open_panel_path(screen::KEY_F6, "C:\\SUB\\");
    EXPECT_EQ(right.current, 1) << "without an index: from entry 1";
    EXPECT_EQ(right.pointer_row, 0);
    EXPECT_EQ(free_bytes(), free_before);

    prompts::open_panel_path(screen::KEY_F5, "C:\\");
    EXPECT_EQ(core::current_panel(), 1);
    EXPECT_EQ(p.title(1), "C:");
    EXPECT_EQ(p.title(2), "C:\\SUB") << "the other panel untouched";
}

}  // namespace
