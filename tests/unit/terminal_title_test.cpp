// The terminal's title: what it says for a place and for a file being read, every name made
// safe, and the bytes that set it, keep the terminal's own and give it back.
#include "machine/console/terminal_title.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using machine::FileProgress;
using machine::Place;
using machine::TerminalCaps;
using machine::TerminalTitle;

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(TerminalTitle, PlaceTitles) {
    struct Case {
        const char* name;
        Place place;
        std::string home;
        bool utf8;
        std::string title;
    };
    // 411 bytes. The last 300 begin among the x characters, so the title goes on to the next slash
    // and keeps just "/last" after the ellipsis.
    const std::string long_dir = "/data/" + std::string(400, 'x') + "/last";
    // 752 bytes: the last 300 begin inside a three-byte character.
    const std::string long_name = "/" + repeated("\u20ac", 250) + "a";
    // A place has either a host directory first, or a DOS directory second with the image's path
    // third; of the image just the file name is shown. Home is shortened to ~ only at a path
    // boundary, so /home/anna stays whole, and a slash at the end of home makes no difference.
    // Backslashes in host names are doubled, so an escaped byte can't be confused with a name that
    // contains the same text. Some literals are split because a hex escape would otherwise take
    // the following b as another digit.
    const Case cases[] = {
        {"home", {"/home/ann", "", ""}, "/home/ann", true, "duodir: ~"},
        {"below home", {"/home/ann/src/lib", "", ""}, "/home/ann/", true, "duodir: ~/src/lib"},
        {"a sibling with home's name as prefix", {"/home/anna", "", ""}, "/home/ann", true, "duodir: /home/anna"},
        {"home is the root: not shortened", {"/srv", "", ""}, "/", true, "duodir: /srv"},
        {"no home", {"/srv/data", "", ""}, "", true, "duodir: /srv/data"},
        {"UTF-8 names as they are", {"/srv/caf\xc3\xa9", "", ""}, "", true, "duodir: /srv/caf\xc3\xa9"},
        {"ESC, BEL and an OSC escaped",
         {"/srv/a\x1b]0;pwned\x07" "b", "", ""}, "", true, "duodir: /srv/a\\x1b]0;pwned\\x07b"},
        {"C1 string terminator and invalid UTF-8 escaped", {"/srv/\xc2\x9c\xff", "", ""}, "", true,
         "duodir: /srv/\\xc2\\x9c\\xff"},
        {"a backslash doubled", {"/srv/a\\b", "", ""}, "", true, "duodir: /srv/a\\\\b"},
        {"not UTF-8: no byte beyond ASCII", {"/srv/caf\xc3\xa9", "", ""}, "", false,
         "duodir: /srv/caf\\xc3\\xa9"},
        {"an image's root", {"", "A:\\", "/home/ann/disks/floppy.img"}, "/home/ann", true, "duodir: A:\\ (floppy.img)"},
        {"an image's sub-directory, a name with a control",
         {"", "E:\\DOCS\\OLD", "/srv/x\x1b" "y.img"}, "", true, "duodir: E:\\DOCS\\OLD (x\\x1by.img)"},
        {"a long path loses its start at a slash", {long_dir, "", ""}, "", true, "duodir: \u2026/last"},
        {"a long name without a slash loses its start at a character", {long_name, "", ""}, "", true,
         "duodir: \u2026" + repeated("\u20ac", 99) + "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(machine::place_title("duodir", c.place, c.home, c.utf8), c.title);
    }
}

TEST(TerminalTitle, ProgressTitles) {
    struct Case {
        const char* name;
        uint64_t position, size;
        bool utf8;
        const char* title;
    };
    // The percentage is rounded down: 1352914699 is the first position that reaches 42% of
    // 3221225472, and one byte before the end still shows 99%. A position beyond the size stays at
    // 100%, and an empty file counts as 100% without a division by zero. Control bytes in the name
    // are escaped as in a place title.
    const Case cases[] = {
        {"big.iso", 0, 3221225472ull, true, "duodir: big.iso 0%"},
        {"big.iso", 1352914699ull, 3221225472ull, true, "duodir: big.iso 42%"},
        {"big.iso", 3221225471ull, 3221225472ull, true, "duodir: big.iso 99%"},
        {"big.iso", 3221225472ull, 3221225472ull, true, "duodir: big.iso 100%"},
        {"grown.log", 900, 800, true, "duodir: grown.log 100%"},
        {"EMPTY.TXT", 0, 0, true, "duodir: EMPTY.TXT 100%"},
        {"a\x07\x1b[2J.txt", 1, 2, true, "duodir: a\\x07\\x1b[2J.txt 50%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FileProgress progress{.name = c.name, .position = c.position, .size = c.size};
        EXPECT_EQ(machine::progress_title("duodir", progress, c.utf8), c.title);
    }
}

TerminalCaps caps_with(std::string tsl, std::string fsl, std::string dsl, bool xt, bool stack = false) {
    TerminalCaps caps;
    caps.tsl = std::move(tsl);
    caps.fsl = std::move(fsl);
    caps.dsl = std::move(dsl);
    caps.xt = xt;
    // XT implies the title stack; the separate flag is for an entry that has the stack without XT.
    caps.title_stack = xt || stack;
    return caps;
}

TEST(TerminalTitle, SequencesFromTheEntry) {
    struct Case {
        const char* name;
        TerminalCaps caps;
        std::string start, end, save, restore;
    };
    // Start and end come from tsl and fsl when both are there, otherwise from xterm's strings if
    // XT is set. For giving the title back the stack goes before dsl; with dsl there is nothing to
    // save, so save stays empty. When a title could not be ended or given back, all four strings
    // are empty and no title is set.
    const Case cases[] = {
        {"XT alone: xterm's title and stack", caps_with("", "", "", true), "\x1b]0;", "\a", "\x1b[22;0t", "\x1b[23;0t"},
        {"tsl and fsl with XT: the entry's strings and the stack", caps_with("\x1b]2;", "\x1b\\", "", true), "\x1b]2;",
         "\x1b\\", "\x1b[22;0t", "\x1b[23;0t"},
        {"tsl, fsl and dsl: given back with dsl", caps_with("\x1b]0;", "\a", "\x1b]0;\a", false), "\x1b]0;", "\a", "",
         "\x1b]0;\a"},
        {"tsl, fsl and dsl under tmux: the entry's strings and the stack",
         caps_with("\x1b]0;", "\a", "\x1b]0;\a", false, true), "\x1b]0;", "\a", "\x1b[22;0t", "\x1b[23;0t"},
        {"tsl without fsl: no title", caps_with("\x1b]0;", "", "\x1b]0;\a", false), "", "", "", ""},
        {"nothing to give the title back with: no title", caps_with("\x1b]0;", "\a", "", false), "", "", "", ""},
        {"no title capability (vt100)", caps_with("", "", "", false), "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine::TitleSequences s = machine::title_sequences(c.caps);
        EXPECT_EQ(s.start, c.start);
        EXPECT_EQ(s.end, c.end);
        EXPECT_EQ(s.save, c.save);
        EXPECT_EQ(s.restore, c.restore);
    }
}

// The terminal's own title is saved once, before the first title; a title shown already sends
// nothing; giving back restores it once, and the next title saves it again.
TEST(TerminalTitle, ShownSavedAndGivenBackInStep) {
    TerminalTitle title;
    // With these capabilities the four sequences differ from one another, so the strings below
    // show exactly which steps were sent.
    title.sequences = machine::title_sequences(caps_with("", "", "", true));
    EXPECT_EQ(machine::give_back_title(title), "") << "nothing of ours is up";
    // The save has to come before the new title, or the terminal would save ours instead of its
    // own.
    EXPECT_EQ(machine::show_title(title, "duodir: ~"), "\x1b[22;0t\x1b]0;duodir: ~\a");
    EXPECT_EQ(machine::show_title(title, "duodir: ~"), "");
    EXPECT_EQ(machine::show_title(title, "duodir: ~/src"), "\x1b]0;duodir: ~/src\a");
    // Sends the last title once more although it has not changed, and the save with it, as if
    // nothing had been sent before.
    EXPECT_EQ(machine::title_again(title), "\x1b[22;0t\x1b]0;duodir: ~/src\a");
    EXPECT_EQ(machine::give_back_title(title), "\x1b[23;0t");
    EXPECT_EQ(machine::give_back_title(title), "");
    // Once the title is given back there is none of ours to repeat.
    EXPECT_EQ(machine::title_again(title), "");
    // The same text as the last title shown, yet it is sent: giving back also ends the state in
    // which a repeated title is skipped.
    EXPECT_EQ(machine::show_title(title, "duodir: ~/src"), "\x1b[22;0t\x1b]0;duodir: ~/src\a");

    // A TerminalTitle whose sequences were never set behaves like a terminal without the
    // capability: both calls return an empty string.
    TerminalTitle none;
    EXPECT_EQ(machine::show_title(none, "duodir: ~"), "") << "a terminal without a title";
    EXPECT_EQ(machine::give_back_title(none), "");
}

}  // namespace
