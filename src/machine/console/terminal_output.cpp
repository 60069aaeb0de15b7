#include "machine/console/terminal_output.hpp"

#include <termios.h>

#include <cctype>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <utility>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "machine/console/terminal_palette.hpp"
#include "machine/dosdefs/cp437.hpp"

namespace machine {

namespace {

constexpr int UNKNOWN = TerminalScreen::UNKNOWN;
// The attribute of a cell the terminal does not show: no attribute's look stands for it.
constexpr uint8_t NOT_DRAWN = 0xFF;
// Unchanged cells between two runs on a row are printed over, in place of a cursor move, when
// that is shorter; a move is never longer than this many cells' worth.
constexpr int LONGEST_GAP_PRINTED = 8;
// A single-step move (cub1 as a backspace, cud1 as a line feed) is repeated up to this often.
constexpr int MOST_REPEATS = 4;

// A capability string without its padding ($<5>, $<2*/>): delays for terminals that need them,
// which tputs turns into waiting or pad characters; the bytes themselves would show as text.
std::string without_padding(const char* s) {
    std::string out;
    for (const char* p = s; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end != '\0' && (std::isdigit(static_cast<unsigned char>(*end)) || *end == '.' ||
                                     *end == '*' || *end == '/'))
                ++end;
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out.push_back(*p);
    }
    return out;
}

std::string capability(const char* name) {
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
    return without_padding(s);
}

void keep_shorter(std::optional<std::string>& best, std::string candidate) {
    if (!best || candidate.size() < best->size()) best = std::move(candidate);
}

std::string repeated(const std::string& step, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += step;
    return out;
}

// The cheapest relative move along the row between two known columns.
std::optional<std::string> relative_along_row(const TerminalCaps& caps, int from, int to) {
    std::optional<std::string> best;
    int n = to - from;
    if (n == 0) return std::string();
    if (n > 0) {
        if (!caps.cuf1.empty() && n <= MOST_REPEATS) keep_shorter(best, repeated(caps.cuf1, n));
        if (!caps.cuf.empty()) keep_shorter(best, fill_capability(caps.cuf, n));
    } else {
        if (!caps.cub1.empty() && -n <= MOST_REPEATS) keep_shorter(best, repeated(caps.cub1, -n));
        if (!caps.cub.empty()) keep_shorter(best, fill_capability(caps.cub, -n));
    }
    return best;
}

// The cheapest move along the row from column from (UNKNOWN: a wrap may be pending) to
// column to; none when the column is unknown and no absolute move exists.
std::optional<std::string> along_row(const TerminalCaps& caps, int from, int to) {
    if (from == to) return std::string();
    std::optional<std::string> best;
    if (!caps.hpa.empty()) keep_shorter(best, fill_capability(caps.hpa, to));
    if (!caps.cr.empty()) {
        if (to == 0) keep_shorter(best, caps.cr);
        else if (auto rest = relative_along_row(caps, 0, to)) keep_shorter(best, caps.cr + *rest);
    }
    if (from != UNKNOWN)
        if (auto relative = relative_along_row(caps, from, to)) keep_shorter(best, *relative);
    return best;
}

// The cheapest moves from row from to row to: one keeping the column, and one that also goes
// to column 0 (a line feed the tty turns into CR LF); either may be missing.
void along_column(const TerminalCaps& caps, int from, int to, std::optional<std::string>& keeping,
                  std::optional<std::string>& returning) {
    if (from == to) {
        keeping = std::string();
        return;
    }
    if (!caps.vpa.empty()) keep_shorter(keeping, fill_capability(caps.vpa, to));
    int n = to - from;
    if (n > 0) {
        if (!caps.cud1.empty() && n <= MOST_REPEATS) {
            bool returns = caps.line_feed_returns && caps.cud1 == "\n";
            keep_shorter(returns ? returning : keeping, repeated(caps.cud1, n));
        }
        if (!caps.cud.empty()) keep_shorter(keeping, fill_capability(caps.cud, n));
    } else {
        if (!caps.cuu1.empty() && -n <= MOST_REPEATS) keep_shorter(keeping, repeated(caps.cuu1, -n));
        if (!caps.cuu.empty()) keep_shorter(keeping, fill_capability(caps.cuu, -n));
    }
}

void append_glyph(std::string& out, const ScreenLook& look, uint8_t code) {
    const ScreenLook::Glyph& g = look.glyphs[code];
    out.append(g.bytes, g.size);
}

// Sets the terminal's attributes from pen to wanted: sgr0 only when an attribute must go off,
// then only the colours that differ.
void change_pen(std::string& out, const TerminalCaps& caps, const ScreenLook& look, Pen& pen,
                const Pen& wanted) {
    if (pen == wanted) return;
    if ((pen.bold && !wanted.bold) || (pen.reverse && !wanted.reverse) ||
        (pen.foreground >= 0 && wanted.foreground < 0) || (pen.background >= 0 && wanted.background < 0)) {
        out += caps.sgr0;
        pen = Pen{};
    }
    if (wanted.bold && !pen.bold) out += caps.bold;
    if (wanted.reverse && !pen.reverse) out += caps.rev;
    if (wanted.foreground != pen.foreground) {
        const ScreenLook::ColourSequence& s = look.setaf[static_cast<size_t>(wanted.foreground)];
        out.append(s.bytes, s.size);
    }
    if (wanted.background != pen.background) {
        const ScreenLook::ColourSequence& s = look.setab[static_cast<size_t>(wanted.background)];
        out.append(s.bytes, s.size);
    }
    pen = wanted;
}

// One update's encoding: the bytes and the terminal's state as they leave it.
class Encoder {
public:
    Encoder(const TerminalCaps& caps, const ScreenLook& look, TerminalScreen& screen, const ScreenFrame& frame)
        : caps_(caps), look_(look), screen_(screen), frame_(frame),
          last_column_is_terminals_(frame.terminal_cols <= SCREEN_COLS),
          last_row_is_terminals_(frame.terminal_rows <= SCREEN_ROWS),
          bottom_right_scrolls_(caps.am && !caps.xenl && last_column_is_terminals_ && last_row_is_terminals_),
          bottom_right_sendable_(!bottom_right_scrolls_ || (!caps.rmam.empty() && !caps.smam.empty()) ||
                                 (!caps.smir.empty() && !caps.rmir.empty()) || !caps.ich1.empty()) {}

    std::string run() {
        if (!screen_.known) {
            out_.reserve(4 * SCREEN_ROWS * SCREEN_COLS);
            out_ += caps_.sgr0;
            out_ += caps_.clear;
            screen_.cells.fill(Cell{' ', NOT_DRAWN});
            screen_.row = screen_.col = 0;
            screen_.pen = Pen{};
            screen_.known = true;
        }
        for (int r = 0; r < SCREEN_ROWS; ++r) send_row(r);
        finish_cursor();
        return std::move(out_);
    }

private:
    Cell wanted(int index) const {
        Cell c = frame_.cells[static_cast<size_t>(index)];
        return Cell{look_.same_glyph[c.code], look_.same_pen[c.attribute]};
    }
    bool changed(int index) const {
        if (index == SCREEN_ROWS * SCREEN_COLS - 1 && !bottom_right_sendable_) return false;
        return wanted(index) != screen_.cells[static_cast<size_t>(index)];
    }

    void send_row(int r) {
        int base = r * SCREEN_COLS;
        int c = 0;
        for (;;) {
            while (c < SCREEN_COLS && !changed(base + c)) ++c;
            if (c == SCREEN_COLS) return;
            go_to(r, c);
            while (c < SCREEN_COLS && changed(base + c)) {
                send_cell(r, c);
                ++c;
            }
        }
    }

    // The cursor to (r, c): a move, or the unchanged cells up to c printed again when shorter.
    void go_to(int r, int c) {
        std::string move = cursor_move(caps_, screen_.row, screen_.col, r, c);
        if (screen_.row == r && screen_.col != UNKNOWN && screen_.col < c &&
            c - screen_.col <= LONGEST_GAP_PRINTED) {
            std::string printed;
            Pen pen = screen_.pen;
            for (int k = screen_.col; k < c; ++k) {
                Cell cell = frame_.cells[static_cast<size_t>(r * SCREEN_COLS + k)];
                change_pen(printed, caps_, look_, pen, look_.pens[cell.attribute]);
                append_glyph(printed, look_, cell.code);
                if (printed.size() >= move.size()) break;
            }
            if (printed.size() < move.size()) {
                out_ += printed;
                screen_.pen = pen;
                screen_.col = c;
                return;
            }
        }
        out_ += move;
        screen_.row = r;
        screen_.col = c;
    }

    void put(int index) {
        Cell cell = frame_.cells[static_cast<size_t>(index)];
        change_pen(out_, caps_, look_, screen_.pen, look_.pens[cell.attribute]);
        append_glyph(out_, look_, cell.code);
        screen_.cells[static_cast<size_t>(index)] = wanted(index);
    }

    // Sends the cell under the cursor, at (r, c).
    void send_cell(int r, int c) {
        int index = r * SCREEN_COLS + c;
        bool last_column = c == SCREEN_COLS - 1 && last_column_is_terminals_;
        if (!last_column) {
            put(index);
            screen_.col = c + 1;
            return;
        }
        if (bottom_right_scrolls_ && r == SCREEN_ROWS - 1) {
            send_bottom_right(r, c);
            return;
        }
        put(index);
        if (caps_.am && !caps_.xenl) {
            // The cursor wrapped to the next row, as the entry says; but emulators that keep
            // it in the last column under such an entry (tmux with TERM=ansi) are common, so
            // only an absolute move is safe from here.
            screen_.row = screen_.col = UNKNOWN;
        } else {
            // xenl: the cursor waits in the last column until the next glyph or move; without
            // am it stays there. Either way only an absolute move along the row is safe.
            screen_.col = UNKNOWN;
        }
    }

    // The terminal's bottom-right cell on a terminal that wraps at once: writing it would scroll
    // the screen. With automatic margins turned off for it, or written one cell to the left
    // and pushed right by inserting the cell before it; else it is never sent.
    void send_bottom_right(int r, int c) {
        int index = r * SCREEN_COLS + c;
        if (!caps_.rmam.empty() && !caps_.smam.empty()) {
            out_ += caps_.rmam;
            put(index);
            out_ += caps_.smam;
            screen_.col = UNKNOWN;
            return;
        }
        bool insert_mode = !caps_.smir.empty() && !caps_.rmir.empty();
        std::string left = cursor_move(caps_, screen_.row, screen_.col, r, c - 1);
        out_ += left;
        put(index);  // in the column before it
        out_ += cursor_move(caps_, r, c, r, c - 1);
        if (insert_mode) out_ += caps_.smir;
        else out_ += caps_.ich1;
        put(index - 1);
        if (insert_mode) out_ += caps_.rmir;
        screen_.row = r;
        screen_.col = UNKNOWN;
    }

    void finish_cursor() {
        bool shown = frame_.cursor_row >= 0 && frame_.cursor_row < SCREEN_ROWS && frame_.cursor_col >= 0 &&
                     frame_.cursor_col < SCREEN_COLS;
        if (shown) {
            out_ += cursor_move(caps_, screen_.row, screen_.col, frame_.cursor_row, frame_.cursor_col);
            screen_.row = frame_.cursor_row;
            screen_.col = frame_.cursor_col;
            if (screen_.cursor_shown != 1) out_ += caps_.cnorm;
        } else if (screen_.cursor_shown != 0) {
            out_ += caps_.civis;
        }
        screen_.cursor_shown = shown ? 1 : 0;
    }

    const TerminalCaps& caps_;
    const ScreenLook& look_;
    TerminalScreen& screen_;
    const ScreenFrame& frame_;
    const bool last_column_is_terminals_;
    const bool last_row_is_terminals_;
    const bool bottom_right_scrolls_;    // writing the bottom-right cell would scroll
    const bool bottom_right_sendable_;
    std::string out_;
};

}  // namespace

void read_terminal_caps(int tty_fd, TerminalCaps& caps) {
    static constexpr std::pair<const char*, std::string TerminalCaps::*> STRINGS[] = {
        {"cup", &TerminalCaps::cup},     {"home", &TerminalCaps::home},   {"cr", &TerminalCaps::cr},
        {"cuf", &TerminalCaps::cuf},     {"cuf1", &TerminalCaps::cuf1},   {"cub", &TerminalCaps::cub},
        {"cub1", &TerminalCaps::cub1},   {"cud", &TerminalCaps::cud},     {"cud1", &TerminalCaps::cud1},
        {"cuu", &TerminalCaps::cuu},     {"cuu1", &TerminalCaps::cuu1},   {"hpa", &TerminalCaps::hpa},
        {"vpa", &TerminalCaps::vpa},     {"clear", &TerminalCaps::clear}, {"sgr0", &TerminalCaps::sgr0},
        {"bold", &TerminalCaps::bold},   {"rev", &TerminalCaps::rev},     {"setaf", &TerminalCaps::setaf},
        {"setab", &TerminalCaps::setab}, {"civis", &TerminalCaps::civis}, {"cnorm", &TerminalCaps::cnorm},
        {"smam", &TerminalCaps::smam},   {"rmam", &TerminalCaps::rmam},   {"smir", &TerminalCaps::smir},
        {"rmir", &TerminalCaps::rmir},   {"ich1", &TerminalCaps::ich1},   {"smcup", &TerminalCaps::smcup},
        {"rmcup", &TerminalCaps::rmcup}, {"smkx", &TerminalCaps::smkx},   {"rmkx", &TerminalCaps::rmkx},
        {"csr", &TerminalCaps::csr},     {"enacs", &TerminalCaps::enacs}, {"rmacs", &TerminalCaps::rmacs},
        {"tsl", &TerminalCaps::tsl},     {"fsl", &TerminalCaps::fsl},     {"dsl", &TerminalCaps::dsl},
    };
    for (const auto& [name, member] : STRINGS) caps.*member = capability(name);
    if (caps.ich1.empty()) caps.ich1 = fill_capability(capability("ich"), 1);
    caps.am = tigetflag("am") > 0;
    caps.xenl = tigetflag("xenl") > 0;
    caps.xt = tigetflag("XT") > 0;
    const char* term = std::getenv("TERM");
    caps.title_stack = caps.xt || (term && std::string_view(term).starts_with("tmux"));
    termios modes{};
    caps.line_feed_returns =
        ::tcgetattr(tty_fd, &modes) != 0 || ((modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0);
    int colours = tigetnum("colors");
    caps.colours = colours > 0 && !caps.setaf.empty() && !caps.setab.empty() ? colours : 0;
}

std::string fill_capability(const std::string& capability, int first, int second) {
    if (capability.empty()) return {};
    const char* filled = tiparm(capability.c_str(), first, second);
    return filled ? without_padding(filled) : std::string();
}

void make_screen_look(const TerminalCaps& caps, bool utf8, ScreenLook& look) {
    for (int code = 0; code < 256; ++code) {
        std::string bytes;
        char32_t u = cp437_to_unicode(static_cast<uint8_t>(code));
        if (utf8 && ::wcwidth(static_cast<wchar_t>(u)) == 1) append_utf8(bytes, u);
        else bytes.push_back(cp437_to_ascii(static_cast<uint8_t>(code)));
        ScreenLook::Glyph& g = look.glyphs[static_cast<size_t>(code)];
        g.size = static_cast<uint8_t>(bytes.size());
        bytes.copy(g.bytes, bytes.size());
    }
    for (int attribute = 0; attribute < 256; ++attribute) {
        CellStyle style = cell_style(static_cast<uint8_t>(attribute), caps.colours);
        Pen& pen = look.pens[static_cast<size_t>(attribute)];
        pen.foreground = style.foreground;
        pen.background = style.background;
        // What the terminal cannot show is not asked of it.
        pen.bold = style.bold && !caps.bold.empty();
        pen.reverse = style.reverse && !caps.rev.empty();
    }
    for (size_t i = 0; i < 256; ++i) {
        const ScreenLook::Glyph& g = look.glyphs[i];
        size_t same = 0;
        while (look.glyphs[same].size != g.size ||
               std::string_view(look.glyphs[same].bytes, g.size) != std::string_view(g.bytes, g.size))
            ++same;
        look.same_glyph[i] = static_cast<uint8_t>(same);
        size_t same_pen = 0;
        while (look.pens[same_pen] != look.pens[i]) ++same_pen;
        look.same_pen[i] = static_cast<uint8_t>(same_pen);
    }
    if (caps.colours >= 8) {
        auto fill = [](ScreenLook::ColourSequence& sequence, const std::string& capability, int colour) {
            std::string bytes = fill_capability(capability, colour);
            sequence.size = bytes.size() < sizeof sequence.bytes ? static_cast<uint8_t>(bytes.size()) : 0;
            bytes.copy(sequence.bytes, sequence.size);
        };
        for (int n = 0; n < 16; ++n) fill(look.setaf[static_cast<size_t>(n)], caps.setaf, n);
        for (int n = 0; n < 8; ++n) fill(look.setab[static_cast<size_t>(n)], caps.setab, n);
    }
}

std::string cursor_move(const TerminalCaps& caps, int from_row, int from_col, int to_row, int to_col) {
    if (from_row == to_row && from_col == to_col && from_col != UNKNOWN) return {};
    std::optional<std::string> best;
    keep_shorter(best, fill_capability(caps.cup, to_row, to_col));
    if (to_row == 0 && to_col == 0 && !caps.home.empty()) keep_shorter(best, caps.home);
    if (from_row == UNKNOWN) return *best;
    std::optional<std::string> keeping, returning;
    along_column(caps, from_row, to_row, keeping, returning);
    // Along the row first (which also settles a pending wrap), then along the column.
    if (auto row_part = along_row(caps, from_col, to_col)) {
        if (keeping) keep_shorter(best, *row_part + *keeping);
        if (returning && to_col == 0) keep_shorter(best, *row_part + *returning);
    }
    // Along the column first, from a known column.
    if (from_col != UNKNOWN) {
        if (keeping)
            if (auto row_part = along_row(caps, from_col, to_col)) keep_shorter(best, *keeping + *row_part);
        if (returning)
            if (auto row_part = along_row(caps, 0, to_col)) keep_shorter(best, *returning + *row_part);
    }
    return *best;
}

std::string encode_update(const TerminalCaps& caps, const ScreenLook& look, TerminalScreen& screen,
                          const ScreenFrame& frame) {
    return Encoder(caps, look, screen, frame).run();
}

}  // namespace machine
