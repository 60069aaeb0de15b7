// A new user's tour with the real binary in tmux at 80 x 25: browsing, the right panel opened
// with F6, three files marked and copied across, one moved on, a view as text and as hex, hide
// and protect, the marked set deleted, a new directory, a rename, a shell and back, and Quit;
// the pane and the host files checked at each step, and the terminal given back as it was.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/session.hpp"
#include "support/tmux_session.hpp"

namespace {

// The DOS attributes the host keeps in user.DOSATTRIB ("0x.." text), or 0 without it.
unsigned dos_attributes_of(const std::filesystem::path& file) {
    char text[32] = {};
    ssize_t n = ::getxattr(file.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
    return n > 0 ? static_cast<unsigned>(std::strtoul(text, nullptr, 16)) : 0;
}

using testing_support::contains;
using testing_support::joined;
using testing_support::TmuxSession;
using Rows = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string POINTER = "\u25BA";
const std::string RIGHT_EDGE = "\u2590";  // the right frame column of a panel's list rows

// The part of a list row that belongs to the left window (left = true) or the right one.
std::string half(const std::string& row, bool left) {
    size_t edge = row.find(RIGHT_EDGE);
    if (edge == std::string::npos) return left ? row : std::string();
    return left ? row.substr(0, edge) : row.substr(edge + RIGHT_EDGE.size());
}

// The window's list row that shows name ("ALPHA    TXT"), or "" when none does.
std::string entry_row(const Rows& rows, const std::string& name, bool left = true) {
    for (const std::string& row : rows) {
        std::string part = half(row, left);
        if (part.find(name) != std::string::npos) return part;
    }
    return {};
}

bool pointer_on(const Rows& rows, const std::string& name, bool left = true) {
    return entry_row(rows, name, left).find(POINTER + name) != std::string::npos;
}

bool listed(const Rows& rows, const std::string& name, bool left) { return !entry_row(rows, name, left).empty(); }

struct Tour {
    testing_support::TempTree tree;
    TmuxSession tmux{80, 25,
                     {"TERM=screen", "HOME=/tmp", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "SHELL=/bin/sh"}};

    // The pane once done holds (or after the wait's time); the caller checks what it needs.
    template <typename Done>
    Rows until(Done done) const {
        return tmux.wait_for(done);
    }
    // The pane once the menu is back and text shows.
    Rows at_menu_with(const std::string& text) const {
        return until([&](const Rows& r) { return contains(r, "cLearmarks") && contains(r, text); });
    }
    std::string host(const std::string& relative) const { return tree.read(relative); }
};

TEST(TerminalJourney, ANewUsersTour) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    Tour t;
    t.tree.dir("c/docs");
    t.tree.dir("c/dest");
    t.tree.file("c/alpha.txt", "alpha line one\nalpha line two\n");
    t.tree.file("c/beta.bin", std::string("BETA\x01\x02\xff", 7));
    t.tree.file("c/gamma.txt", "gamma");
    t.tree.file("c/notes.txt", "notes");
    ASSERT_TRUE(t.tmux.ok());
    std::string c = (t.tree.root / "c").string(), modes = (t.tree.root / "modes").string();

    // Start: the terminal's modes saved before and after the run, for the end of the tour.
    t.tmux.type_line("cd '" + c + "' && stty -g > '" + modes + ".before' && '" + DUODIR_BINARY + "' --drive C='" +
                     c + "' --label C=TOUR; stty -g > '" + modes + ".after'; echo \"ended: $((40 + 2))\"");
    Rows rows = t.at_menu_with("TOUR");
    ASSERT_TRUE(contains(rows, "cLearmarks")) << joined(rows);
    EXPECT_TRUE(pointer_on(rows, "DEST")) << joined(rows);
    EXPECT_TRUE(contains(rows, "vs 4.05")) << "the notice in the right window: " << joined(rows);

    // Browse: down the list, to its end and back to its top.
    t.tmux.send_keys({"Down", "Down"});
    rows = t.until([](const Rows& r) { return pointer_on(r, "ALPHA    TXT"); });
    EXPECT_TRUE(pointer_on(rows, "ALPHA    TXT")) << joined(rows);
    t.tmux.send_keys({"C-End"});
    rows = t.until([](const Rows& r) { return pointer_on(r, "NOTES    TXT"); });
    EXPECT_TRUE(pointer_on(rows, "NOTES    TXT")) << joined(rows);
    t.tmux.send_keys({"C-Home"});
    rows = t.until([](const Rows& r) { return pointer_on(r, "DEST"); });
    ASSERT_TRUE(pointer_on(rows, "DEST")) << joined(rows);

    // F6 opens C:\DEST in the right window; Left comes back.
    t.tmux.send_keys({"F6"});
    ASSERT_TRUE(t.tmux.wait_for_text("New path ?")) << joined(t.tmux.capture());
    t.tmux.type_line("C:\\DEST");
    rows = t.at_menu_with("C:\\DEST");
    ASSERT_TRUE(contains(rows, "C:\\DEST")) << joined(rows);
    EXPECT_FALSE(contains(rows, "vs 4.05")) << joined(rows);
    t.tmux.send_keys({"Left"});

    // Mark three files: ALPHA, BETA and GAMMA.
    t.tmux.send_keys({"Down", "Down", "F9", "F9", "F9"});
    rows = t.until([](const Rows& r) { return contains(r, "marked:") && pointer_on(r, "NOTES    TXT"); });
    ASSERT_TRUE(contains(rows, "marked:")) << joined(rows);

    // Copy them across: the right panel lists the copies, the host holds them.
    t.tmux.send_keys({"c", "m"});
    ASSERT_TRUE(t.tmux.wait_for_text("Copy marked files in C:\\ to C:\\DEST\\ ?")) << joined(t.tmux.capture());
    t.tmux.send_keys({"y"});
    rows = t.until([](const Rows& r) { return contains(r, "cLearmarks") && listed(r, "GAMMA    TXT", false); });
    for (const char* name : {"ALPHA    TXT", "BETA     BIN", "GAMMA    TXT"}) EXPECT_TRUE(listed(rows, name, false)) << name << joined(rows);
    EXPECT_EQ(t.host("c/dest/alpha.txt"), t.host("c/alpha.txt"));
    EXPECT_EQ(t.host("c/dest/beta.bin"), t.host("c/beta.bin"));
    EXPECT_EQ(t.host("c/dest/gamma.txt"), "gamma");

    // Move one copy on, from the right panel into C:\DOCS, by a typed destination.
    t.tmux.send_keys({"Right", "Down", "Down", "Down", "Down"});
    rows = t.until([](const Rows& r) { return pointer_on(r, "GAMMA    TXT", false); });
    ASSERT_TRUE(pointer_on(rows, "GAMMA    TXT", false)) << joined(rows);
    t.tmux.send_keys({"m", "c"});
    ASSERT_TRUE(t.tmux.wait_for_text("Move C:\\DEST\\GAMMA.TXT to C:\\ ?")) << joined(t.tmux.capture());
    t.tmux.send_keys({"n"});
    ASSERT_TRUE(t.tmux.wait_for_text("Destination path?")) << joined(t.tmux.capture());
    t.tmux.type_line("C:\\DOCS");
    rows = t.until([](const Rows& r) { return contains(r, "cLearmarks") && !listed(r, "GAMMA    TXT", false); });
    EXPECT_FALSE(listed(rows, "GAMMA    TXT", false)) << joined(rows);
    EXPECT_EQ(t.host("c/docs/gamma.txt"), "gamma");
    EXPECT_FALSE(t.tree.exists("c/dest/gamma.txt"));

    // View ALPHA as text, then BETA as hex.
    t.tmux.send_keys({"Left"});
    rows = t.until([](const Rows& r) { return contains(r, "marked:"); });
    ASSERT_TRUE(contains(rows, "marked:")) << "the left panel keeps its marks: " << joined(rows);
    t.tmux.send_keys({"C-Home", "Down", "Down", "v"});
    ASSERT_TRUE(t.tmux.wait_for_text("Text Dump")) << joined(t.tmux.capture());
    t.tmux.send_keys({"t"});
    ASSERT_TRUE(t.tmux.wait_for_text("alpha line two")) << joined(t.tmux.capture());
    t.tmux.send_keys({"Escape"});
    rows = t.at_menu_with("ALPHA    TXT");
    ASSERT_TRUE(pointer_on(rows, "ALPHA    TXT")) << joined(rows);
    t.tmux.send_keys({"Down", "v"});
    ASSERT_TRUE(t.tmux.wait_for_text("Hex Dump")) << joined(t.tmux.capture());
    t.tmux.send_keys({"h"});
    ASSERT_TRUE(t.tmux.wait_for_text("42 45 54 41  01 02 FF 00")) << joined(t.tmux.capture());
    t.tmux.send_keys({"Escape"});
    rows = t.at_menu_with("BETA     BIN");
    ASSERT_TRUE(pointer_on(rows, "BETA     BIN")) << joined(rows);

    // Hide and protect BETA, the current entry: its flags show H and R, the host has them.
    t.tmux.send_keys({"S-F3"});
    ASSERT_TRUE(t.tmux.wait_for_text("Current entry")) << joined(t.tmux.capture());
    t.tmux.send_keys({"c"});
    rows = t.until([](const Rows& r) { return entry_row(r, "BETA     BIN").find(" H ") != std::string::npos; });
    EXPECT_NE(entry_row(rows, "BETA     BIN").find(" H "), std::string::npos) << joined(rows);
    EXPECT_EQ(dos_attributes_of(t.tree.root / "c/beta.bin") & 0x02, 0x02) << "hidden in user.DOSATTRIB";
    t.tmux.send_keys({"S-F5", "c"});
    rows = t.until([](const Rows& r) { return entry_row(r, "BETA     BIN").find(" HR") != std::string::npos; });
    EXPECT_NE(entry_row(rows, "BETA     BIN").find(" HR"), std::string::npos) << joined(rows);
    EXPECT_EQ(fs::status(t.tree.root / "c/beta.bin").permissions() & fs::perms::owner_write, fs::perms::none);

    // Delete the marked set: one question for the set, one more for the protected file.
    t.tmux.send_keys({"d", "m"});
    ASSERT_TRUE(t.tmux.wait_for_text("marked items from C:\\ ?")) << joined(t.tmux.capture());
    t.tmux.send_keys({"y"});
    ASSERT_TRUE(t.tmux.wait_for_text("C:\\BETA.BIN is protected. Delete it?")) << joined(t.tmux.capture());
    t.tmux.send_keys({"y"});
    rows = t.until([](const Rows& r) { return contains(r, "cLearmarks") && !listed(r, "BETA     BIN", true); });
    for (const char* name : {"ALPHA    TXT", "BETA     BIN", "GAMMA    TXT"}) EXPECT_FALSE(listed(rows, name, true)) << name << joined(rows);
    EXPECT_TRUE(listed(rows, "NOTES    TXT", true)) << joined(rows);
    for (const char* name : {"c/alpha.txt", "c/beta.bin", "c/gamma.txt"}) EXPECT_FALSE(t.tree.exists(name)) << name;
    EXPECT_EQ(t.host("c/dest/alpha.txt"), "alpha line one\nalpha line two\n") << "the copies stay";

    // Make a directory.
    t.tmux.send_keys({"F10"});
    ASSERT_TRUE(t.tmux.wait_for_text("Enter path -")) << joined(t.tmux.capture());
    t.tmux.type_line("fresh");
    rows = t.at_menu_with("FRESH");
    EXPECT_TRUE(listed(rows, "FRESH", true)) << joined(rows);
    EXPECT_TRUE(fs::is_directory(t.tree.root / "c/fresh"));

    // Rename NOTES.TXT.
    t.tmux.send_keys({"C-End"});
    rows = t.until([](const Rows& r) { return pointer_on(r, "NOTES    TXT"); });
    ASSERT_TRUE(pointer_on(rows, "NOTES    TXT")) << joined(rows);
    t.tmux.send_keys({"r"});
    ASSERT_TRUE(t.tmux.wait_for_text("Enter new name for")) << joined(t.tmux.capture());
    t.tmux.type_line("diary.txt");
    rows = t.at_menu_with("DIARY    TXT");
    EXPECT_TRUE(listed(rows, "DIARY    TXT", true)) << joined(rows);
    EXPECT_FALSE(listed(rows, "NOTES    TXT", true)) << joined(rows);
    EXPECT_EQ(t.host("c/diary.txt"), "notes");
    EXPECT_FALSE(t.tree.exists("c/notes.txt"));

    // A shell in the panel's directory, and back.
    t.tmux.send_keys({"s"});
    ASSERT_TRUE(t.tmux.wait_for_foreground("sh")) << joined(t.tmux.capture());
    t.tmux.type_line("echo \"in $(pwd): $((6 * 7))\"");
    ASSERT_TRUE(t.tmux.wait_for_text("in " + c + ": 42")) << joined(t.tmux.capture());
    t.tmux.type_line("exit");
    ASSERT_TRUE(t.tmux.wait_for_text("Press any key")) << joined(t.tmux.capture());
    t.tmux.send_keys({"Space"});
    rows = t.at_menu_with("DIARY    TXT");
    EXPECT_TRUE(listed(rows, "DIARY    TXT", true)) << joined(rows);

    // Quit: the shell's next line runs, the terminal has its modes, its cursor and its screen.
    t.tmux.send_keys({"q"});
    ASSERT_TRUE(t.tmux.wait_for_text("ended: 42")) << joined(t.tmux.capture());
    EXPECT_EQ(t.tree.read("modes.before"), t.tree.read("modes.after"));
    EXPECT_FALSE(t.tree.read("modes.after").empty());
    EXPECT_EQ(t.tmux.display("#{cursor_flag}"), "1") << "the cursor is visible";
    EXPECT_EQ(t.tmux.display("#{alternate_on}"), "0") << "the normal screen is back";
}

}  // namespace
