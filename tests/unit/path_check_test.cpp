// The path check of the panel prompts: canonical forms, the three refusals, and every drive's
// current directory left as it was; paths built within their buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "program/core/panel.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "program/panels/entry_paths.hpp"
#include "program/panels/path_edit.hpp"
#include "program/platform/static_data.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"
#include "support/dos_fixture.hpp"
#include "unit/screen_block.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// C holds SUB\DEEP (the working directory) and OTHER, and a link OUT to a directory beside
// the drive; D holds WORK, its current directory.
struct PathCheck {
    DosFixture dos;
    PathCheck()
        : dos([](machine::MachineConfig& c) {
              // The root is copied before working_dir is replaced at the end of this function; the
              // two drives and OUTSIDE all sit side by side under it.
              fs::path root = fs::path(c.working_dir);
              fs::create_directories(root / "c/SUB/DEEP");
              fs::create_directories(root / "c/OTHER");
              fs::create_directories(root / "d/WORK");
              fs::create_directories(root / "OUTSIDE");
              // C:\OUT looks like a directory of the drive, but its target lies outside the
              // drive's tree, which is what the last refusal case relies on.
              fs::create_directory_symlink(root / "OUTSIDE", root / "c/OUT");
              c.drives = {{'C', (root / "c").string()}, {'D', (root / "d").string()}};
              // This becomes the current directory of C, from which relative cases such as ".."
              // are resolved.
              c.working_dir = (root / "c/SUB/DEEP").string();
          }, std::string(40, 'x')) {
        platform::StaticData& s = platform::statics();
        for (int w = 1; w <= 4; ++w) {
            s.panels[w] = platform::pool_alloc(core::PANEL_REQUEST);
            // The zeroing matters: a panel that never gets give_path then has path 0, the state
            // used by the case in which the other panel has no path.
            std::memset(platform::bytes_at(s.panels[w], core::PANEL_REQUEST), 0, core::PANEL_REQUEST);
        }
        screen::init_windows();
        screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
        // DOS function 3Bh changes the directory of the drive named in the path without selecting
        // that drive, so C stays the current one.
        dos.call(0x3B00, 0, 0, dos.text("D:\\WORK"));
    }
    void give_path(int w, const char* path) {
        core::panel(w).path = dos.text(path);
    }
    // The current drive and the current directory of C and D.
    std::string dos_state() {
        // Function 19h returns the drive in AL counting from A = 0, so C reads as 2.
        std::string out = std::to_string(dos.call(0x1900).ax & 0xFF);
        // Function 47h counts drives from A = 1, so 3 and 4 are C and D. It returns the path
        // without drive letter or leading backslash, giving a state such as "2 SUB\DEEP WORK".
        for (uint8_t drive : {3, 4}) {
            char* b = dos.ds->buffer(64);
            dos.call(0x4700, 0, 0, drive, platform::near_of(b));
            out += std::string(" ") + b;
        }
        return out;
    }
    std::string message() {
        std::string row = screen_block::glyphs(machine::take_snapshot(dos.ds->m.video, 0), 24, 1, 79);
        size_t end = row.find("  Press any key");
        // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is
        // an empty string. When the key prompt is present, only the text before it is returned.
        return end == std::string::npos ? row.substr(0, row.find_last_not_of(' ') + 1) : row.substr(0, end);
    }
};

TEST(ChangePath, CanonicalFormsRefusalsAndTheCurrentDirectoriesLeftAlone) {
    struct Case {
        const char* name;
        const char* typed;
        bool other_has_path;  // the left panel shows C:\SUB\DEEP\ .
        bool accepted;
        const char* result;   // the canonical path, or the message
    };
    // Relative cases start from C:\SUB\DEEP, so "..\..\other" climbs to the root and comes out as
    // C:\OTHER\. The conflict cases need both paths in canonical form before comparison, since
    // "c:\sub\..\sub\deep\" names the same directory as the other panel. OUTSIDE really exists
    // beside the drive on the host, so a ".." passed through unchecked would find it.
    const Case cases[] = {
        {"a bare drive is its current directory", "D:", true, true, "D:\\WORK\\"},
        {"a bare drive in lower case", "d:", true, true, "D:\\WORK\\"},
        {".. from the current directory", "..", true, true, "C:\\SUB\\"},
        {"a lower-case relative path", "..\\..\\other", true, true, "C:\\OTHER\\"},
        {"a root", "c:\\", true, true, "C:\\"},
        {"an empty path", "", true, false, "Invalid path"},
        {"a directory that is not there", "NOPE", true, false, "Invalid path"},
        {"an unmapped drive", "Q:", true, false, "Invalid drive"},
        {"an unmapped drive with a path", "q:\\x", true, false, "Invalid drive"},
        {"no drive letter at all", "1:", true, false, "Invalid drive"},
        {"a character just below A", "@:", true, false, "Invalid drive"},
        {"a character just below a", "`:\\X", true, false, "Invalid drive"},
        {"the other panel's directory, relative", ".", true, false, "Conflicting path"},
        {"the other panel's directory, absolute in another spelling", "c:\\sub\\..\\sub\\deep\\", true, false,
         "Conflicting path"},
        {"no conflict when the other panel has no path", ".", false, true, "C:\\SUB\\DEEP\\"},
        {".. above a root", "C:\\..", true, false, "Invalid path"},
        {"\\..\\OUTSIDE", "\\..\\OUTSIDE", true, false, "Invalid path"},
        {"a link that leaves the drive", "\\OUT", true, false, "Invalid path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the directories, panel paths and message row of one
        // case from reaching the next.
        PathCheck p;
        if (c.other_has_path) p.give_path(1, "C:\\SUB\\DEEP\\");
        std::string before = p.dos_state();
        // change_path writes its result over the typed text, so the buffer must have room for the
        // longer canonical form: "D:" grows to "D:\WORK\".
        char* buffer = p.dos.ds->buffer(core::PATH_BUFFER_SIZE);
        std::strcpy(buffer, c.typed);
        // The check is made for panel 2, so panel 1, which may have been given a path above, is
        // the other panel.
        bool accepted = panels::change_path(buffer, 2);
        EXPECT_EQ(accepted, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(std::string(buffer), c.result);
            EXPECT_EQ(p.message(), "") << "no message";
        } else {
            EXPECT_EQ(p.message(), c.result);
        }
        EXPECT_EQ(p.dos_state(), before) << "every current directory as it was";
    }
}

TEST(EntryPaths, BuiltOnlyWhenTheyFit) {
    testing_support::DataSegmentFixture ds;
    // The array is larger than the limit of 10 passed to join_within, so the limit under test is
    // the argument, not the array's size.
    char out[16];
    std::strcpy(out, "untouched");
    EXPECT_TRUE(panels::join_within(out, 10, {"C:\\", "ABCDEF"})) << "9 characters and the NUL";
    EXPECT_STREQ(out, "C:\\ABCDEF");
    std::strcpy(out, "untouched");
    // Ten characters and the NUL need 11 bytes, one over the limit. The marker text must survive,
    // so the length has to be settled before anything is copied.
    EXPECT_FALSE(panels::join_within(out, 10, {"C:\\", "ABCDEFG"}));
    EXPECT_STREQ(out, "untouched");

    // Zeroing the record leaves the extension empty, which is the case where the last argument of
    // entry_path decides about the dot.
    dirmodel::DirEntry e{};
    std::strcpy(e.name, "README");
    EXPECT_TRUE(panels::entry_path(out, 16, "C:\\", e, true));
    EXPECT_STREQ(out, "C:\\README.") << "a full file name has its dot";
    EXPECT_TRUE(panels::entry_path(out, 16, "C:\\", e, false));
    EXPECT_STREQ(out, "C:\\README") << "a directory to open has none";
    std::strcpy(e.extension, "TXT");
    // With an extension present the dot appears even though the flag is false; the flag dropped it
    // above only because there was nothing to follow it.
    EXPECT_TRUE(panels::entry_path(out, 16, "C:\\", e, false));
    EXPECT_STREQ(out, "C:\\README.TXT");
}

}  // namespace
