// The file viewer: the text and hex dumps page by page, their refusals, and the panels drawn
// again afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.hpp"
#include "unit/screen_block.hpp"

namespace {

using namespace testing_support;
using Lines = std::vector<std::string>;

constexpr int VIEW_TOP = 2;    // screen row of the viewer's list row 0, below the path title
// Lines on one page. With VIEW_TOP they cover screen rows 2 to 21, which leaves row 22 to the key
// help.
constexpr int VIEW_ROWS = 20;

// Strips trailing blanks only. Leading ones stay because the checks depend on them: a hex line
// starts with two, an expanded TAB with three. A row of blanks gives "".
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The viewer's list rows as text without trailing blanks, up to the last row that shows text.
Lines view_lines(const machine::Snapshot& s) {
    Lines out;
    // 78 columns from column 1 leave out the frame at columns 0 and 79, so a longer line is seen
    // here already cut.
    for (int r = 0; r < VIEW_ROWS; ++r) out.push_back(trimmed(row_slice(s, VIEW_TOP + r, 1, 78)));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// The callers' hex text ends in a blank, so five blanks stand before the first star. A full line
// is 2 + 51 + 4 + 18 = 75 characters and fits the 78 columns without a cut.
std::string hex_line(const std::string& hex, const std::string& chars) { return "  " + hex + "    *" + chars + "*"; }

const std::string END_OF_FILE = " End of file   Press any key to continue";
// A zero byte shows as a dot in the character column, so a page of a zero-filled file is this line
// repeated.
const std::string ZEROS_LINE = hex_line("00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00 ", "................");

// Every line, the last included, ends in CR LF, so numbered_lines(20) fills one page exactly with
// nothing after it.
std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "LINE " + std::to_string(i) + "\r\n";
    return text;
}

// Both ends count: 21 to 23 gives three lines, the second page of a 23-line file.
Lines first_numbered(int from, int to) {
    Lines out;
    for (int i = from; i <= to; ++i) out.push_back("LINE " + std::to_string(i));
    return out;
}

// Each case views a one-file tree of its own and is judged by its last snapshot; earlier ones only
// matter to the page-wait case.
TEST(FileViewer, DumpsPageByPage) {
    std::string all_bytes;
    // Built byte by byte because the first byte is NUL, which would end a string literal's
    // conversion at once.
    for (int b = 0; b < 16; ++b) all_bytes.push_back(static_cast<char>(b));
    std::string long_line(80, 'x');
    // Puts the digits 0 to 7 at every tenth column, so a shifted line or a cut at the wrong column
    // shows up in the comparison. The 78 characters kept end in "7" and seven x's.
    for (int i = 0; i < 80; i += 10) long_line[static_cast<size_t>(i)] = static_cast<char>('0' + i / 10);
    struct Case {
        const char* name;
        std::string contents;
        const char* keys;  // after V; <screen> marks the snapshot checked
        Lines lines;
        std::string message;
    };
    // The limit is tried on both sides: 499 characters are shown, 500 refused, and 167 tabs count
    // as 501. 512 bytes make 32 hex lines, hence 20 and then 12. The literals split after \x8D and
    // \x1A keep the letters that follow, themselves hex digits, out of the escape.
    const Case cases[] = {
        {"an empty file in the text dump", "", "t<screen>", {}, END_OF_FILE},
        {"an empty file in the hex dump", "", "h<screen>", {}, END_OF_FILE},
        {"17 bytes: the second hex line pads with zeros and dots", std::string(16, 'A') + "B", "h<screen>",
         {hex_line("41 41 41 41  41 41 41 41  41 41 41 41  41 41 41 41 ", "AAAAAAAAAAAAAAAA"),
          hex_line("42 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00 ", "B...............")},
         END_OF_FILE},
        {"the hex line of the bytes 00 to 0F", all_bytes, "h<screen>",
         {hex_line("00 01 02 03  04 05 06 07  08 09 0A 0B  0C 0D 0E 0F ", "................")}, END_OF_FILE},
        {"512 bytes: 20 lines, then 12 and the end", std::string(512, '\0'), "h <screen>", Lines(12, ZEROS_LINE),
         END_OF_FILE},
        {"bit 7 stripped, 8Dh ends a line, Ctrl-Z is a blank", "b\xE1r\x8D" "AB\x1A" "CD\r\nEF", "t<screen>",
         {"bar", "AB CD", "EF"}, END_OF_FILE},
        {"a TAB is three blanks; a long line is cut at the window edge", "\tX\r\n" + long_line, "t<screen>",
         {"   X", long_line.substr(0, 78)}, END_OF_FILE},
        {"LF-only lines; LF LF is one line end", "ONE\nTWO\n\nTHREE\n", "t<screen>", {"ONE", "TWO", "THREE"},
         END_OF_FILE},
        {"a line of 500 characters is refused", "SHORT\r\n" + std::string(500, 'y'), "t<screen>", {"SHORT"},
         " This file should be dumped with Hex Dump  Press any key to continue"},
        {"a line of 499 characters is shown", std::string(499, 'z'), "t<screen>", {std::string(78, 'z')},
         END_OF_FILE},
        {"tabs count three towards the limit", std::string(167, '\t'), "t<screen>", {},
         " This file should be dumped with Hex Dump  Press any key to continue"},
        {"the wait comes after the 20th line", numbered_lines(20), "t<screen> <screen>", {}, END_OF_FILE},
        {"Tab then h gives the hex dump", "AB", "<Tab>h<screen>",
         {hex_line("41 42 00 00  00 00 00 00  00 00 00 00  00 00 00 00 ", "AB..............")}, END_OF_FILE},
        {"Enter takes the selected item", "AB", "<Tab><Enter><screen>",
         {hex_line("41 42 00 00  00 00 00 00  00 00 00 00  00 00 00 00 ", "AB..............")}, END_OF_FILE},
        {"PgDn turns the page", numbered_lines(23), "t<PgDn><screen>", first_numbered(21, 23), END_OF_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.file("FILE.TXT", c.contents);
        // The keys after the case's own must lead out of both a page wait and an end message,
        // since one tail serves all cases and q has to end the run with status 0.
        SessionResult r = run_session(drive_c(tree.root), std::string("V") + c.keys + "<Esc><Enter><Esc>q");
        ASSERT_EQ(r.status, 0) << r.message;
        ASSERT_FALSE(r.snapshots.empty());
        const machine::Snapshot& s = r.snapshots.back();
        // The std::string makes this compare the text; two const char pointers would compare
        // addresses. The file has exactly 20 lines, so the first snapshot is a full page with no
        // message yet, and the end message comes on an empty second page.
        if (c.name == std::string("the wait comes after the 20th line")) {
            EXPECT_EQ(view_lines(r.snapshots.front()), first_numbered(1, 20));
            EXPECT_EQ(message_row(r.snapshots.front()), "");
        }
        EXPECT_EQ(view_lines(s), c.lines);
        EXPECT_EQ(message_row(s), c.message);
    }
}

TEST(FileViewer, ShowsThePathOnTopAndTheKeysBelowAndDrawsThePanelsAgain) {
    TempTree tree;
    tree.file("FILE.TXT", "hello");
    // Three snapshots: the panels before, the one-line file with its end message, and the panels
    // once Enter has answered that message.
    SessionResult r = run_session(drive_c(tree.root), "<screen>Vt<screen><Enter><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 3u);
    const machine::Snapshot& view = r.snapshots[1];
    size_t title = row_text(view, 1).find("C:\\FILE.TXT");
    EXPECT_NE(title, std::string::npos) << row_text(view, 1);
    EXPECT_NE(row_text(view, 22).find(" PgDn  - page down or space      Esc  - abort "), std::string::npos);
    EXPECT_EQ(view_lines(view), Lines{"hello"});
    // The left panel and the menu as before; the right window, without a listing, gets the
    // help page as a repaint gives it.
    auto left_and_menu = [](const machine::Snapshot& s) {
        // The left 40 columns of rows 0 to 22, then rows 23 and 24 in full width, each as text and
        // colours. Joined in one string, a single comparison covers them all.
        return screen_block::text(s, 0, 0, 23, 40) + screen_block::attributes(s, 0, 0, 23, 40, true) +
               screen_block::text(s, 23, 0, 2, 80) + screen_block::attributes(s, 23, 0, 2, 80, true);
    };
    EXPECT_EQ(left_and_menu(r.snapshots[2]), left_and_menu(r.snapshots[0]));
    // The slice is 30 columns wide, which is why the help text stops at "windo".
    EXPECT_EQ(row_slice(r.snapshots[2], 3, 42, 30), " F1   Help/Dir flip left windo");
}

// 30 lines leave ten unread when Esc comes. No key is sent between Esc and the last snapshot, and
// the comparison takes in row 24, so an end message there would fail it.
TEST(FileViewer, EscAtAPageBreakGoesBackWithoutTheEnd) {
    TempTree tree;
    tree.file("FILE.TXT", numbered_lines(30));
    SessionResult r = run_session(drive_c(tree.root), "<screen>Vt<screen><Esc><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 3u);
    EXPECT_EQ(view_lines(r.snapshots[1]), first_numbered(1, 20));
    EXPECT_EQ(screen_block::text(r.snapshots[2], 0, 0, 25, 40), screen_block::text(r.snapshots[0], 0, 0, 25, 40));
}

TEST(FileViewer, RefusalsAndEntriesThatCannotBeOpened) {
    struct Case {
        const char* name;
        // A plain function pointer is enough as the lambdas capture nothing. They return void,
        // which the ASSERT and SKIP macros need.
        void (*build)(TempTree&);
        const char* keys;
        // Empty means that no message is expected and the menu must still be on the bottom row.
        std::string message;
    };
    const Case cases[] = {
        {"a directory", [](TempTree& t) { t.dir("SUB"); }, "V<screen>",
         " Cannot dump a directory  Press any key to continue"},
        {"a FIFO is refused without blocking", [](TempTree& t) { ASSERT_EQ(::mkfifo((t.root / "PIPE").c_str(), 0644), 0); },
         "Vt<screen>", " C:\\PIPE. not on disk  Press any key to continue"},
        {"Esc at the choice menu", [](TempTree& t) { t.file("A.TXT", "x"); }, "V<Esc><screen>", ""},
        {"an empty directory: nothing happens", [](TempTree&) {}, "V<screen>", ""},
        {"a character device is refused (the last case: it may skip)", [](TempTree& t) {
             // The null device's numbers; making one needs the privilege tests and CI run with.
             if (::mknod((t.root / "NULLDEV").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 GTEST_SKIP() << "no privilege to make a device";
         },
         "Vh<screen>", " C:\\NULLDEV. not on disk  Press any key to continue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        c.build(tree);
        // GTEST_SKIP leaves only the lambda it stands in, so the test has to look for the skip
        // itself. Returning here drops any cases still to come.
        if (IsSkipped()) return;
        // Enter answers the "Press any key" message; without it q would be taken as that key and
        // the program would not quit.
        SessionResult r = run_session(drive_c(tree.root), std::string(c.keys) + "<Enter>q");
        ASSERT_EQ(r.status, 0) << r.message;
        ASSERT_FALSE(r.snapshots.empty());
        const machine::Snapshot& s = r.snapshots.back();
        if (c.message.empty()) {
            EXPECT_NE(row_text(s, 24).find("cLearmarks"), std::string::npos) << "the menu stays";
        } else {
            EXPECT_EQ(message_row(s), c.message);
        }
    }
}

TEST(FileViewer, ATwoRowPathTitlePutsThe20thLineOnTheBottomFrameRow) {
    TempTree tree;
    // 63 characters of directories after C:\, and a full 8.3 name: 79 characters of title.
    std::string dirs = "DIRNAME1.EXT/DIRNAME2.EXT/DIRNAME3.EXT/DIRNAME4.EXT/DIRNAM5.EXT";
    // Four names of 12 characters, one of 11 and four slashes. With "C:\", a backslash and the 12
    // of FILENAME.TXT the title has 79 characters, one more than the 78 columns inside the frame.
    ASSERT_EQ(dirs.size(), 63u);
    tree.file(dirs + "/FILENAME.TXT", numbered_lines(21));
    host::HostOptions options = drive_c(tree.root);
    // Starting in the deepest directory saves walking down five levels by keys.
    options.config.working_dir = (tree.root / dirs).string();
    SessionResult r = run_session(options, "<Down><Down>Vt<screen><Esc>q");  // after . and ..
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 1u);
    const machine::Snapshot& s = r.snapshots[0];
    EXPECT_NE(row_text(s, 2).find("FILENAME.TXT"), std::string::npos) << row_text(s, 2);
    // The list starts one row lower than VIEW_TOP here, so the rows are read directly and not
    // through view_lines.
    EXPECT_EQ(trimmed(row_slice(s, 3, 1, 78)), "LINE 1");
    // Twenty lines from row 3 end on row 22, where the key help otherwise stands.
    EXPECT_EQ(row_slice(s, 22, 1, 8), "LINE 20 ") << "over the key help";
}

TEST(FileViewer, AFileOfFourGibibytesPagesInTheHexDump) {
    TempTree tree;
    std::filesystem::path big = tree.file("BIG.DAT", "");
    int fd = ::open(big.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The file grows as a hole that reads as zeros, so no 4 GiB are written. A size kept in 32
    // bits would come out as 100 bytes, seven hex lines and the end message on the first page. The
    // shift is done in off_t because it would overflow an int.
    ASSERT_EQ(::ftruncate(fd, (off_t{1} << 32) + 100), 0);
    ::close(fd);
    SessionResult r = run_session(drive_c(tree.root), "Vh<screen> <screen><Esc>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    for (const auto& s : r.snapshots) {
        // Both pages must be full and without a message, which shows that the viewer still expects
        // more data after the first 640 bytes.
        EXPECT_EQ(view_lines(s), Lines(20, ZEROS_LINE));
        EXPECT_EQ(message_row(s), "");
    }
}

}  // namespace
