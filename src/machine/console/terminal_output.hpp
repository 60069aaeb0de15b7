// The terminal console's output: the video cells as terminfo byte sequences. What the terminal
// can do is read once from its terminfo entry; the encoder, given what the terminal shows as
// far as it is known, gives the bytes that bring it to a new screen: the cheapest cursor move to
// each run of changed cells, only the colour or attribute that changes, the glyphs in UTF-8 (or
// ASCII), then the cursor.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "machine/bios/video_state.hpp"

namespace machine {

// The terminfo strings and flags the encoder uses; an empty string is a capability the
// terminal lacks. cup, cuf, cub, cud, cuu, hpa, vpa, setaf and setab take parameters.
struct TerminalCaps {
    std::string cup, home, cr, cuf, cuf1, cub, cub1, cud, cud1, cuu, cuu1, hpa, vpa;
    std::string clear, sgr0, bold, rev, setaf, setab, civis, cnorm;
    std::string smam, rmam, smir, rmir, ich1;  // for the bottom-right cell without xenl
                                               // (ich1: or ich with 1)
    std::string smcup, rmcup, smkx, rmkx;          // full-screen and keypad mode, on and off
    // The scroll region, the character sets and the normal one of them: set again by a repaint.
    std::string csr, enacs, rmacs;
    // The title (the status line): its start (tsl, with the column as parameter) and end (fsl),
    // and dsl, which gives it up.
    std::string tsl, fsl, dsl;
    bool xt = false;  // the entry's XT: the xterm title sequences and title stack
    // The title stack (CSI 22;0t and 23;0t): where the entry has XT, and under tmux's own
    // entries, whose terminal honours it though they do not say so.
    bool title_stack = false;
    bool am = false;    // writing the last column wraps
    bool xenl = false;  // ... only at the next glyph (the cursor waits in the last column)
    // The tty turns a line feed into carriage return and line feed (ONLCR): a cud1 that is a
    // line feed then also goes to column 0.
    bool line_feed_returns = false;
    int colours = 0;  // 0 unless setaf and setab are there
};

// Reads into caps the capabilities of ncurses' current terminal (cur_term), output going to
// tty_fd. (Filled in place: a record moved is code for each of its strings.)
void read_terminal_caps(int tty_fd, TerminalCaps& caps);

// A parameterised capability with its parameters filled in; empty when the capability is.
std::string fill_capability(const std::string& capability, int first, int second = 0);

// The attributes the terminal is set to, as far as the encoder drew them.
struct Pen {
    int foreground = -1;  // -1: the terminal's own
    int background = -1;
    bool bold = false;
    bool reverse = false;
    friend bool operator==(const Pen&, const Pen&) = default;
};

// How the cells look on one terminal: each code's glyph and each attribute's pen, and the
// code and attribute that stand for all that look the same.
struct ScreenLook {
    struct Glyph {
        char bytes[4];
        uint8_t size;
    };
    std::array<Glyph, 256> glyphs{};
    std::array<Pen, 256> pens{};
    std::array<uint8_t, 256> same_glyph{};  // the lowest code with the same glyph
    std::array<uint8_t, 256> same_pen{};    // the lowest attribute with the same pen
    // setaf and setab filled in for the colours used (empty where one would not fit).
    struct ColourSequence {
        char bytes[31];
        uint8_t size;
    };
    std::array<ColourSequence, 16> setaf{};
    std::array<ColourSequence, 8> setab{};
};

// Makes look the look of the cells on the terminal: CP437 glyphs in UTF-8 where utf8 and the
// glyph is one column wide, else their ASCII stand-ins.
void make_screen_look(const TerminalCaps& caps, bool utf8, ScreenLook& look);

// What the terminal shows, as far as the encoder knows it.
struct TerminalScreen {
    static constexpr int UNKNOWN = -1;
    // False: nothing is known (another writer has been at the terminal); the next update clears
    // it and sends every cell.
    bool known = false;
    // The cells as last sent, by their look's stand-ins; attribute 0xFF is a cell not drawn.
    std::array<Cell, SCREEN_ROWS * SCREEN_COLS> cells{};
    int row = UNKNOWN;  // the cursor; col UNKNOWN with a row known: a wrap may be pending
    int col = UNKNOWN;
    Pen pen;
    int cursor_shown = UNKNOWN;  // 0, 1 or UNKNOWN

    // Another writer has been at the terminal.
    void forget() {
        known = false;
        cursor_shown = UNKNOWN;
    }
};

// The screen to show and the terminal's size (at least 80 x 25).
struct ScreenFrame {
    const std::array<Cell, SCREEN_ROWS * SCREEN_COLS>& cells;
    int cursor_row = 0;  // the cursor is hidden when outside the 80 x 25 cells
    int cursor_col = 0;
    int terminal_rows = SCREEN_ROWS;
    int terminal_cols = SCREEN_COLS;
};

// The bytes that bring the terminal from screen to frame; screen becomes what they leave.
std::string encode_update(const TerminalCaps& caps, const ScreenLook& look, TerminalScreen& screen,
                          const ScreenFrame& frame);

// The cheapest sequence that moves the cursor from (from_row, from_col) to (to_row, to_col);
// from_col UNKNOWN: the column is not known (a wrap may be pending), from_row UNKNOWN too:
// nothing is known.
std::string cursor_move(const TerminalCaps& caps, int from_row, int from_col, int to_row, int to_col);

}  // namespace machine
