// The terminal console's encoder: the bytes of a screen change against fixed terminfo strings
// (xterm's), terminfo padding left out, and, for terminals of several kinds, a small emulator
// fed the bytes of many random changes must end up showing the program's screen cell for cell.
#include "machine/console/terminal_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

using machine::Cell;
using machine::Pen;
using machine::ScreenFrame;
using machine::ScreenLook;
using machine::TerminalCaps;
using machine::TerminalScreen;
constexpr int ROWS = machine::SCREEN_ROWS;
constexpr int COLS = machine::SCREEN_COLS;
using Cells = std::array<Cell, ROWS * COLS>;

// Every kind of terminal in the tests starts from these strings. A test takes an ability away by
// setting its string to "", so an empty string has to mean that the terminal cannot do it.
TerminalCaps xterm_caps() {
    TerminalCaps c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.home = "\x1b[H";
    c.cr = "\r";
    c.cuf = "\x1b[%p1%dC";
    c.cuf1 = "\x1b[C";
    c.cub = "\x1b[%p1%dD";
    c.cub1 = "\b";
    c.cud = "\x1b[%p1%dB";
    // Line feed serves as the one-row move down, and it keeps the column unless line_feed_returns
    // is set. Two of them cost 2 bytes against 4 for "\E[2B", which is why a change in row 2 is
    // expected to start with "^J^J".
    c.cud1 = "\n";
    c.cuu = "\x1b[%p1%dA";
    c.cuu1 = "\x1b[A";
    c.hpa = "\x1b[%i%p1%dG";
    c.vpa = "\x1b[%i%p1%dd";
    c.clear = "\x1b[H\x1b[2J";
    c.sgr0 = "\x1b[m";
    c.bold = "\x1b[1m";
    c.rev = "\x1b[7m";
    // Three ranges: below 8 gives 3n, below 16 gives 9(n-8), anything higher gives 38;5;n. Colour
    // 11 therefore comes out as 93, the form sgr() turns back into 11.
    c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
    c.civis = "\x1b[?25l";
    c.cnorm = "\x1b[?25h";
    c.smam = "\x1b[?7h";
    c.rmam = "\x1b[?7l";
    c.smir = "\x1b[4h";
    c.rmir = "\x1b[4l";
    c.ich1 = "\x1b[@";
    // am with xenl means that a glyph in the last column does not move to the next row at once.
    // Clearing xenl alone gives a terminal that does, and clearing both gives one without margins.
    c.am = true;
    c.xenl = true;
    c.colours = 256;
    return c;
}

// Makes a failed comparison readable and keeps its message from driving the terminal it is printed
// on: ESC becomes \E and backspace (8) becomes ^H.
std::string visible(const std::string& bytes) {
    std::string out;
    // The bytes must be unsigned here: where char is signed, 0xDB would be negative and be taken
    // for a control character.
    for (unsigned char ch : bytes) {
        if (ch == 0x1b) out += "\\E";
        else if (ch < 0x20) out += "^" + std::string(1, static_cast<char>(ch + 0x40));
        else out.push_back(static_cast<char>(ch));
    }
    return out;
}

// A terminal as the fixed strings drive it, strict where the encoder must be: a relative move
// or a glyph while the column is not known (after the last column) is a fault, and so is a
// scroll.
struct Emulator {
    struct Shown {
        char glyph = ' ';
        Pen pen;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    // Held by reference, so the caps must outlive the emulator; the tests pass the Terminal's own
    // copy.
    const TerminalCaps& caps;
    int rows, cols;
    std::vector<Shown> cells;
    int r = 0, c = 0;
    // False from a glyph in the last column until an absolute column, carriage return or cup,
    // because terminals differ on where the cursor then stands.
    bool column_known = true;
    Pen pen;
    bool autowrap = true, insert = false, cursor_visible = true;
    std::vector<std::string> faults;

    Emulator(const TerminalCaps& terminal, int height, int width)
        : caps(terminal), rows(height), cols(width), cells(static_cast<size_t>(height * width)) {}

    Shown& at(int row, int col) { return cells[static_cast<size_t>(row * cols + col)]; }
    // Faults are gathered, not asserted, so feeding goes on and the test reports the first one
    // with the position it happened at.
    void fault(const std::string& what) { faults.push_back(what + " at " + std::to_string(r) + "," + std::to_string(c)); }
    void absolute_column(int col) {
        c = col;
        column_known = true;
    }
    // A move past an edge stops there without a fault; it shows up only later, as a wrong cell or
    // cursor.
    void relative(int dr, int dc) {
        if (!column_known) fault("relative move with the column unknown");
        r = std::clamp(r + dr, 0, rows - 1);
        c = std::clamp(c + dc, 0, cols - 1);
    }
    // The cells are not shifted on a scroll, since the fault already fails the test.
    void line_feed() {
        if (!column_known) fault("line feed with the column unknown");
        if (r == rows - 1) fault("scroll");
        r = std::min(r + 1, rows - 1);
        if (caps.line_feed_returns) absolute_column(0);
    }
    void glyph(char g) {
        if (!column_known) fault("glyph with the column unknown");
        // Runs from the right edge down so that each cell is copied before it is overwritten; the
        // glyph in the last column is lost. This is what lets the encoder push a glyph into the
        // corner.
        if (insert)
            for (int k = cols - 1; k > c; --k) at(r, k) = at(r, k - 1);
        at(r, c) = Shown{g, pen};
        if (c < cols - 1) {
            // Only a terminal that wraps at once moves on here. In the bottom row that would
            // scroll the whole screen, so the encoder has to turn margins off or reach the corner
            // by inserting.
            ++c;
        } else if (caps.am && autowrap && !caps.xenl) {
            if (r == rows - 1) fault("scroll at the bottom-right cell");
            r = std::min(r + 1, rows - 1);
            c = 0;
        } else {
            // Reached with xenl, with margins turned off, and with no margins at all. The row
            // stays known, the column does not.
            column_known = false;
        }
    }
    void sgr(const std::vector<int>& p) {
        if (p.empty()) pen = Pen{};
        for (size_t i = 0; i < p.size(); ++i) {
            int v = p[i];
            if (v == 0) pen = Pen{};
            else if (v == 1) pen.bold = true;
            else if (v == 7) pen.reverse = true;
            else if (v >= 30 && v <= 37) pen.foreground = v - 30;
            else if (v >= 40 && v <= 47) pen.background = v - 40;
            else if (v >= 90 && v <= 97) pen.foreground = v - 90 + 8;
            else if (v >= 100 && v <= 107) pen.background = v - 100 + 8;
            else if ((v == 38 || v == 48) && i + 2 < p.size()) {
                (v == 38 ? pen.foreground : pen.background) = p[i + 2];
                // Skips the 5 and the colour number of "38;5;n"; otherwise they would be read as
                // attributes of their own.
                i += 2;
            } else fault("SGR " + std::to_string(v));
        }
    }
    // No state is kept between calls, so a sequence must arrive whole in one string. In the escape
    // branch i ends on the final letter, and the loop's own step passes it.
    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            char ch = bytes[i];
            if (ch == '\r') absolute_column(0);
            else if (ch == '\n') line_feed();
            else if (ch == '\b') relative(0, -1);
            else if (ch != '\x1b') glyph(ch);
            else {
                if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
                    fault("unknown escape");
                    continue;
                }
                i += 2;
                bool private_mode = i < bytes.size() && bytes[i] == '?';
                if (private_mode) ++i;
                std::vector<int> p;
                std::string number;
                // "11;41" gives {11, 41}, and an empty field before a semicolon gives 0. With no
                // digits p stays empty, which sgr() takes as a reset.
                while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
                    if (bytes[i] == ';') {
                        p.push_back(number.empty() ? 0 : std::stoi(number));
                        number.clear();
                    } else number.push_back(bytes[i]);
                    ++i;
                }
                if (!number.empty()) p.push_back(std::stoi(number));
                // A missing or zero count means 1, so "\E[C" and "\E[1C" move alike.
                int n = p.empty() ? 1 : std::max(1, p[0]);
                // A string that ends inside a sequence gives '\0' here and so lands in the default
                // fault.
                switch (i < bytes.size() ? bytes[i] : '\0') {
                case 'H':
                    // Positions on the wire count from 1: "25;80" is row 24, column 79.
                    r = (p.size() > 0 ? std::max(1, p[0]) : 1) - 1;
                    absolute_column((p.size() > 1 ? std::max(1, p[1]) : 1) - 1);
                    break;
                case 'J':
                    // Cleared cells get the default pen, not the current one, so a cell the
                    // encoder relies on clearing for its colours will not match.
                    for (Shown& s : cells) s = Shown{};
                    break;
                case 'G': absolute_column(n - 1); break;
                case 'd':
                    // vpa keeps the column, so it is as wrong as a relative move while the column
                    // is unknown; hpa sets the column and needs no such check.
                    if (!column_known) fault("vpa with the column unknown");
                    r = n - 1;
                    break;
                case 'C': relative(0, n); break;
                case 'D': relative(0, -n); break;
                case 'A': relative(-n, 0); break;
                case 'B': relative(n, 0); break;
                case 'm': sgr(p); break;
                case '@':
                    // The same shift as insert mode, but the cursor stays put and the gap is left
                    // blank for the next glyph.
                    for (int k = cols - 1; k > c; --k) at(r, k) = at(r, k - 1);
                    at(r, c) = Shown{' ', pen};
                    break;
                case 'h':
                case 'l': {
                    bool on = bytes[i] == 'h';
                    int mode = p.empty() ? 0 : p[0];
                    if (private_mode && mode == 25) cursor_visible = on;
                    else if (private_mode && mode == 7) autowrap = on;
                    else if (!private_mode && mode == 4) insert = on;
                    else fault("mode " + std::to_string(mode));
                    break;
                }
                default: fault("unknown sequence");
                }
            }
        }
    }
};

// The program's side: cells is what should be shown, screen is the encoder's record of what the
// terminal shows now. An update sends the difference and brings the record up to date.
struct Terminal {
    TerminalCaps caps;
    ScreenLook look;
    TerminalScreen screen;
    Cells cells;
    // A row of ROWS, one past the last, is how a hidden cursor is written.
    int cursor_row = ROWS, cursor_col = 0;  // hidden
    int terminal_rows = ROWS, terminal_cols = COLS;

    explicit Terminal(TerminalCaps c) : caps(std::move(c)) {
        // Must use the member: the parameter of the constructor has been moved from by now.
        machine::make_screen_look(caps, false, look);
        cells.fill(Cell{' ', 0x07});
    }
    std::string update() {
        ScreenFrame frame{cells, cursor_row, cursor_col, terminal_rows, terminal_cols};
        return machine::encode_update(caps, look, screen, frame);
    }
    // The screen as drawn in full, the cursor then hidden in the top-left corner.
    void drawn() {
        // The bytes are dropped; the call is made for its effect on screen, which then holds these
        // cells as already shown.
        update();
        screen.row = screen.col = 0;
    }
    Cell& at(int r, int c) { return cells[static_cast<size_t>(r * COLS + c)]; }
};

TEST(TerminalOutput, BytesOfAChange) {
    struct Case {
        const char* name;
        TerminalCaps caps;
        std::vector<std::pair<std::pair<int, int>, Cell>> changes;
        const char* bytes;
    };
    TerminalCaps eight = xterm_caps();
    eight.colours = 8;
    TerminalCaps wraps_at_once = xterm_caps();
    wraps_at_once.xenl = false;
    TerminalCaps wraps_at_once_insert = wraps_at_once;
    wraps_at_once_insert.smam = wraps_at_once_insert.rmam = "";
    // Changes count from 0 and bytes from 1, each case starting at 0,0. Sending "\E[m" to end bold
    // also drops the colours, hence 37 and 40 again. In the insert case the cursor goes to column
    // 79, steps back, prints Z in column 78, steps back again and inserts a space there, which
    // pushes Z into the corner without a glyph ever being printed in the last column.
    const Case cases[] = {
        {"one cell", xterm_caps(), {{{10, 40}, {'X', 0x07}}}, "\x1b[11;41HX"},
        {"two runs on a row", xterm_caps(), {{{3, 5}, {'A', 0x07}}, {{3, 30}, {'B', 0x07}}}, "\x1b[4;6HA\x1b[31GB"},
        {"an unchanged cell printed over, shorter than a move", xterm_caps(),
         {{{3, 5}, {'A', 0x07}}, {{3, 7}, {'B', 0x07}}}, "\x1b[4;6HA B"},
        {"only the foreground changes", xterm_caps(), {{{2, 0}, {'X', 0x0E}}}, "\n\n\x1b[93mX"},
        {"bold on, then off again: attributes reset, colours again", eight,
         {{{1, 1}, {'B', 0x0F}}, {{1, 2}, {'C', 0x07}}}, "\x1b[C\n\x1b[1mB\x1b[m\x1b[37m\x1b[40mC"},
        {"the last column, then the next row", xterm_caps(), {{{4, 79}, {'E', 0x07}}, {{5, 0}, {'F', 0x07}}},
         "\x1b[5;80HE\r\nF"},
        {"bottom-right without xenl: margins off for it", wraps_at_once, {{{24, 79}, {'Z', 0x07}}},
         "\x1b[25;80H\x1b[?7lZ\x1b[?7h"},
        {"bottom-right without xenl: pushed in by insert mode", wraps_at_once_insert, {{{24, 79}, {'Z', 0x07}}},
         "\x1b[25;80H\bZ\b\x1b[4h \x1b[4l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(c.caps);
        Emulator e(t.caps, ROWS, COLS);
        e.feed(t.update());
        // Puts the encoder's record and the emulator at the same corner without sending bytes.
        // Both must be set, or relative moves would start from different places.
        t.screen.row = t.screen.col = 0;
        e.r = e.c = 0;
        // The full draw may have ended in the last column, and the first relative move would then
        // count as a fault.
        e.column_known = true;
        for (const auto& [where, cell] : c.changes) t.at(where.first, where.second) = cell;
        std::string bytes = t.update();
        EXPECT_EQ(visible(bytes), visible(c.bytes));
        e.feed(bytes);
        // front() is evaluated only when the check fails, so it is not called on an empty list.
        EXPECT_TRUE(e.faults.empty()) << e.faults.front();
        for (const auto& [where, cell] : c.changes)
            EXPECT_EQ(e.at(where.first, where.second).glyph, static_cast<char>(cell.code));
        EXPECT_EQ(t.update(), "") << "nothing left to send";
    }
}

// Padding in a terminfo string (vt100's "$<5>") is a delay for tputs, not bytes to send.
TEST(TerminalOutput, FilledCapabilitiesLeaveOutPadding) {
    // %i adds one to both parameters, so 2,3 becomes 3;4; the next string has no %i and keeps its
    // 7.
    EXPECT_EQ(visible(machine::fill_capability("\x1b[%i%p1%d;%p2%dH$<5>", 2, 3)), visible("\x1b[3;4H"));
    EXPECT_EQ(visible(machine::fill_capability("\x1b[%p1%dm$<2*/>", 7)), visible("\x1b[7m"));
    EXPECT_EQ(machine::fill_capability("", 1), "");
}

TEST(TerminalOutput, UnknownStateRepaintsEveryCell) {
    Terminal t(xterm_caps());
    t.drawn();
    t.at(0, 0) = Cell{'Q', 0x1F};
    t.screen.forget();  // something else wrote to the terminal
    std::string bytes = t.update();
    // Ten bytes: a reset (3), home (3) and clear (4). The reset comes first so that the clear does
    // not run under a leftover pen.
    EXPECT_EQ(visible(bytes.substr(0, 10)), visible("\x1b[m\x1b[H\x1b[2J"));
    Emulator e(t.caps, ROWS, COLS);
    // Stands for the other writer: stray text, a moved cursor and a red pen the encoder knows
    // nothing of.
    e.feed("\x1b[5;5Hjunk\x1b[31m");
    e.feed(bytes);
    EXPECT_TRUE(e.faults.empty()) << e.faults.front();
    EXPECT_EQ(e.at(0, 0).glyph, 'Q');
    // The colours sgr() stores here are 0 or more, so a negative background means a cell that was
    // cleared but not printed.
    for (const Emulator::Shown& s : e.cells) EXPECT_GE(s.pen.background, 0) << "every cell in colours of its own";
}

// Many random changes on terminals of several kinds: the emulated terminal shows every cell
// and the cursor as the program's screen has them.
TEST(TerminalOutput, EmulatedTerminalFollowsRandomChanges) {
    struct Kind {
        const char* name;
        TerminalCaps caps;
        int rows = ROWS, cols = COLS;
        // False where the corner cannot be written without a scroll; the comparison then skips
        // that one cell.
        bool bottom_right_shown = true;
    };
    std::vector<Kind> kinds;
    kinds.push_back({"xterm", xterm_caps()});
    // Here the program's last column and row are not the terminal's, so printing there neither
    // wraps nor scrolls.
    kinds.push_back({"xterm, larger than the screen", xterm_caps(), 30, 90});
    // k loses abilities step by step and push_back copies it each time, so a later kind also lacks
    // what earlier ones lost, until k is set afresh. The order of these lines matters.
    TerminalCaps k = xterm_caps();
    k.colours = 8;
    k.xenl = false;
    kinds.push_back({"8 colours, wraps at once", k});
    k.smam = k.rmam = "";
    kinds.push_back({"wraps at once, insert mode", k});
    k.smir = k.rmir = "";
    kinds.push_back({"wraps at once, insert character", k});
    k.ich1 = "";
    kinds.push_back({"wraps at once, no way to the bottom-right cell", k, ROWS, COLS, false});
    k = xterm_caps();
    k.am = k.xenl = false;
    k.colours = 0;
    kinds.push_back({"no margins, no colours", k});
    k = xterm_caps();
    k.colours = 8;
    // Leaves cup, carriage return, backspace and line feed as moves; the last also returns to
    // column 0, which the encoder must count in.
    k.hpa = k.vpa = k.cuf = k.cub = k.cud = k.cuu = k.cuf1 = k.cuu1 = k.home = "";
    k.line_feed_returns = true;
    kinds.push_back({"few moves, a line feed that returns", k});

    const uint8_t codes[] = {' ', 'a', 'B', '7', '-', 0xDB, 0xB3};
    const uint8_t attributes[] = {0x07, 0x0F, 0x17, 0x1F, 0x70, 0x30, 0x4E, 0x8F, 0x00};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The fixed seed restarts for each kind, so all see the same changes and a failing step
        // can be repeated. The plain remainder in pick() avoids library distributions, whose
        // results may differ between platforms.
        std::mt19937 random(1234);
        auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        Terminal t(kind.caps);
        t.terminal_rows = kind.rows;
        t.terminal_cols = kind.cols;
        Emulator e(t.caps, kind.rows, kind.cols);
        for (int step = 0; step < 300; ++step) {
            // Steps 0, 50, 100 and so on change much of the screen at once; the others change up
            // to five runs, or none.
            int runs = pick(6) + (step % 50 == 0 ? 200 : 0);
            for (int n = 0; n < runs; ++n) {
                int r = pick(ROWS), c = pick(COLS), length = 1 + pick(step % 7 == 0 ? 80 : 6);
                Cell cell{codes[pick(7)], attributes[pick(9)]};
                for (int i = 0; i < length && c + i < COLS; ++i) t.at(r, c + i) = cell;
            }
            // Random runs seldom reach the corner, the hardest cell to write, so it is changed on
            // purpose about once in ten steps.
            if (pick(10) == 0) t.at(ROWS - 1, COLS - 1) = Cell{codes[pick(7)], attributes[pick(9)]};
            t.cursor_row = pick(4) == 0 ? ROWS : pick(ROWS);
            t.cursor_col = pick(COLS);
            if (step % 37 == 0) {
                // Starts with an absolute move, so the stray text itself cannot cause a fault, and
                // leaves bold on.
                e.feed("\x1b[3;3Hsomething else\x1b[1m");
                t.screen.forget();
            }
            e.feed(t.update());
            ASSERT_TRUE(e.faults.empty()) << "step " << step << ": " << e.faults.front();
            for (int r = 0; r < ROWS; ++r)
                for (int c = 0; c < COLS; ++c) {
                    if (!kind.bottom_right_shown && r == ROWS - 1 && c == COLS - 1) continue;
                    Cell cell = t.at(r, c);
                    // Only the first byte is compared, since the emulator takes one byte as one
                    // cell; the look must give these codes single-byte glyphs.
                    Emulator::Shown want{t.look.glyphs[cell.code].bytes[0], t.look.pens[cell.attribute]};
                    ASSERT_EQ(e.at(r, c), want) << "step " << step << " cell " << r << "," << c;
                }
            bool shown = t.cursor_row < ROWS;
            ASSERT_EQ(e.cursor_visible, shown) << "step " << step;
            // Where a hidden cursor stands does not matter, but a shown one must be placed
            // exactly, even after a glyph in the last column.
            if (shown) {
                ASSERT_TRUE(e.column_known) << "step " << step;
                ASSERT_EQ(e.r, t.cursor_row) << "step " << step;
                ASSERT_EQ(e.c, t.cursor_col) << "step " << step;
            }
        }
    }
}

}  // namespace
