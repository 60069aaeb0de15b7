// Key decoding: the byte sequences xterm, tmux and the Linux console send, typed at a
// pseudo-terminal that ncurses reads under each terminal type, to BIOS keystrokes.
#include "machine/console/key_decoder.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "support/pseudo_terminal.hpp"
#include "support/wait_until.hpp"

namespace {

using machine::Keystroke;
using testing_support::PseudoTerminal;

struct KeyCase {
    const char* name;
    std::string bytes;
    Keystroke key;
};

constexpr Keystroke ext(uint8_t scan) { return Keystroke{0, scan}; }

// Typed after each key: Ctrl-_ (unit separator), which no terminal's key sequence holds.
const std::string END_OF_KEY = "\x1f";

// ncurses reading a pseudo-terminal as a terminal of the given type, with the keys learnt as
// the terminal console learns them.
class TerminalKeys {
public:
    explicit TerminalKeys(const char* type) {
        saved_locale_ = std::setlocale(LC_CTYPE, nullptr);
        std::setlocale(LC_CTYPE, "C.UTF-8");
        if (!pty_.ok()) return;
        in_ = ::fdopen(::dup(pty_.slave), "r");
        out_ = ::fdopen(::dup(pty_.slave), "w");
        screen_ = ::newterm(type, out_, in_);
        if (!screen_) return;
        ::set_term(screen_);
        ::raw();
        ::noecho();
        ::nonl();
        ::keypad(stdscr, TRUE);
        ::set_escdelay(25);
        decoder = machine::KeyDecoder::for_current_terminal();
    }

    ~TerminalKeys() {
        if (screen_) {
            ::endwin();
            ::delscreen(screen_);
        }
        if (in_) std::fclose(in_);
        if (out_) std::fclose(out_);
        std::setlocale(LC_CTYPE, saved_locale_.c_str());
    }

    bool ok() const { return screen_ != nullptr; }

    // Types bytes and reads one key; also fails when the bytes give more than one input. A
    // character no key sends marks where the key's bytes end: every input before it is the
    // key's, and ncurses sees at once that a sequence is complete (or is none).
    void expect_key(const KeyCase& c) {
        SCOPED_TRACE(c.name);
        pty_.type(c.bytes + END_OF_KEY);
        std::vector<std::optional<Keystroke>> keys;
        ::wtimeout(stdscr, testing_support::PATIENCE_MS);
        for (;;) {
            wint_t value = 0;
            int status = ::wget_wch(stdscr, &value);
            ASSERT_NE(status, ERR) << "the end of the key's bytes did not come";
            if (status == OK && value == static_cast<wint_t>(END_OF_KEY[0])) break;
            keys.push_back(decoder.decode(machine::terminal_input(status, static_cast<uint32_t>(value))));
        }
        pty_.read_output(0);
        ASSERT_EQ(keys.size(), 1u) << "the bytes gave " << keys.size() << " inputs";
        ASSERT_TRUE(keys[0].has_value()) << "no keystroke";
        EXPECT_EQ(keys[0]->ascii, c.key.ascii);
        EXPECT_EQ(keys[0]->scan, c.key.scan);
    }

    machine::KeyDecoder decoder;

private:
    PseudoTerminal pty_;
    std::string saved_locale_;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    SCREEN* screen_ = nullptr;
};

// What xterm sends, and what tmux sends into its panes whatever TERM says there.
const std::vector<KeyCase> XTERM_AND_TMUX = {
    {"Enter", "\r", {13, 0x1C}},
    {"Tab", "\t", {9, 0x0F}},
    {"Esc alone", "\x1b", {27, 0x01}},
    {"Backspace (DEL)", "\x7f", {8, 0x0E}},
    {"Ctrl-H, the other of DEL and ^H", "\x08", {0x7F, 0x0E}},
    {"Ctrl-C", "\x03", {3, 0x2E}},
    {"letter", "q", {'q', 0}},
    {"space", " ", {' ', 0}},
    {"UTF-8 e acute", "\xc3\xa9", {0x82, 0}},
    {"UTF-8 full block", "\xe2\x96\x88", {0xDB, 0}},
    {"F1", "\x1bOP", ext(0x3B)},
    {"F4", "\x1bOS", ext(0x3E)},
    {"F5", "\x1b[15~", ext(0x3F)},
    {"F6", "\x1b[17~", ext(0x40)},
    {"F10", "\x1b[21~", ext(0x44)},
    {"Shift-F1", "\x1b[1;2P", ext(0x54)},
    {"Shift-F2", "\x1b[1;2Q", ext(0x55)},
    {"Shift-F4", "\x1b[1;2S", ext(0x57)},
    {"Shift-F5", "\x1b[15;2~", ext(0x58)},
    {"Shift-F7", "\x1b[18;2~", ext(0x5A)},
    {"Shift-F8", "\x1b[19;2~", ext(0x5B)},
    {"Shift-F9", "\x1b[20;2~", ext(0x5C)},
    {"Shift-F10", "\x1b[21;2~", ext(0x5D)},
    {"Up, keypad mode", "\x1bOA", ext(0x48)},
    {"Up, cursor mode", "\x1b[A", ext(0x48)},
    {"Down", "\x1bOB", ext(0x50)},
    {"Left", "\x1bOD", ext(0x4B)},
    {"Right", "\x1b[C", ext(0x4D)},
    {"Home, tmux", "\x1b[1~", ext(0x47)},
    {"Home, xterm", "\x1bOH", ext(0x47)},
    {"Home, xterm cursor mode", "\x1b[H", ext(0x47)},
    {"End, tmux", "\x1b[4~", ext(0x4F)},
    {"End, xterm", "\x1bOF", ext(0x4F)},
    {"PgUp", "\x1b[5~", ext(0x49)},
    {"PgDn", "\x1b[6~", ext(0x51)},
    {"Shift-Tab", "\x1b[Z", ext(0x0F)},
    {"Ctrl-Home", "\x1b[1;5H", ext(0x77)},
    {"Ctrl-End", "\x1b[1;5F", ext(0x75)},
};

void expect_keys(const char* type, const std::vector<KeyCase>& cases) {
    SCOPED_TRACE(std::string("TERM=") + type);
    TerminalKeys terminal(type);
    if (!terminal.ok()) GTEST_SKIP() << "no terminfo entry for " << type;
    for (const KeyCase& c : cases) terminal.expect_key(c);
}

TEST(KeyDecoder, XtermSequencesUnderXterm) { expect_keys("xterm-256color", XTERM_AND_TMUX); }

// tmux's own entries lack Ctrl-Home and Ctrl-End, screen's also Shift-F1..F10: the fallbacks.
TEST(KeyDecoder, TmuxSequencesUnderScreenAndTmux) {
    expect_keys("screen", XTERM_AND_TMUX);
    expect_keys("tmux-256color", XTERM_AND_TMUX);
}

// xterm's F11 and F12 are no shifted keys there.
TEST(KeyDecoder, XtermF11IsNotShiftF1) {
    expect_keys("xterm-256color", {{"F11", "\x1b[23~", ext(0x85)}, {"F12", "\x1b[24~", ext(0x86)}});
}

// The Linux console sends Shift-F1..F10 as its F11..F20, and Shift-Tab as ESC Tab.
TEST(KeyDecoder, LinuxConsole) {
    expect_keys("linux", {
                             {"F1", "\x1b[[A", ext(0x3B)},
                             {"F5", "\x1b[[E", ext(0x3F)},
                             {"Shift-F1", "\x1b[23~", ext(0x54)},
                             {"Shift-F2", "\x1b[24~", ext(0x55)},
                             {"Shift-F3", "\x1b[25~", ext(0x56)},
                             {"Shift-F10", "\x1b[34~", ext(0x5D)},
                             {"Home", "\x1b[1~", ext(0x47)},
                             {"Shift-Tab", "\x1b\t", ext(0x0F)},
                             {"Backspace", "\x7f", {8, 0x0E}},
                         });
}

// A terminal whose Backspace sends ^H: then ^H is Backspace and DEL the other key.
TEST(KeyDecoder, BackspaceFollowsTerminfo) {
    expect_keys("vt100", {{"Backspace (^H)", "\x08", {8, 0x0E}}, {"DEL", "\x7f", {0x7F, 0x0E}}});
}

// Characters the PC keyboard cannot give are dropped, never turned into control codes.
TEST(KeyDecoder, CharactersOutsideTheCodePage) {
    machine::KeyDecoder decoder;
    struct Case {
        const char* name;
        machine::TerminalInput input;
        std::optional<Keystroke> key;
    };
    const Case cases[] = {
        {"euro sign", {false, 0x20AC}, std::nullopt},
        {"heart, the glyph of code 3", {false, 0x2665}, std::nullopt},
        {"pound sign", {false, 0x00A3}, Keystroke{0x9C, 0}},
        {"key code the terminal never learnt", {true, 0x3FFF}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoder.decode(c.input), c.key);
    }
}

}  // namespace

namespace {

// What follows an Esc at once, as inputs: a character, or an ncurses key code.
struct Follow {
    std::vector<machine::TerminalInput> inputs;
    size_t taken = 0;
    std::optional<machine::TerminalInput> next() {
        if (taken == inputs.size()) return std::nullopt;
        return inputs[taken++];
    }
    void put_back(machine::TerminalInput) { --taken; }
};

std::vector<machine::TerminalInput> chars(const std::string& text) {
    std::vector<machine::TerminalInput> out;
    for (unsigned char c : text) out.push_back({false, c});
    return out;
}

// An Esc with nothing after it is the Esc key, and so is one followed by a key of its own (an
// arrow, another Esc: keys typed fast or ahead); with a character at once it starts a key the
// PC lacks, read to its end and no further.
TEST(EscapeBeginsMore, ReadsWhatFollowsAnEscToItsEnd) {
    struct Case {
        const char* name;
        std::vector<machine::TerminalInput> after;
        bool more;
        size_t taken;  // what is read and not put back
    };
    std::vector<machine::TerminalInput> then_up = {{true, static_cast<uint32_t>(KEY_UP)}, {false, 'q'}};
    const Case cases[] = {
        {"nothing: the Esc key", {}, false, 0},
        {"a key of its own after it", then_up, false, 0},
        {"another Esc after it", chars("\x1bq"), false, 0},
        {"Alt with a letter", chars("qx"), true, 1},
        {"a device attributes report", chars("[?1;2cq"), true, 6},
        {"a cursor position report", chars("[12;40Rq"), true, 7},
        {"an SGR mouse report", chars("[<0;10;5Mq"), true, 9},
        {"an X10 mouse report", chars("[M Q(q"), true, 5},
        {"an SS3 key the entry lacks", chars("Odq"), true, 2},
        {"an SS3 key with a modifier", chars("O2Rq"), true, 3},
        {"a colour report ended by ST", chars("]11;rgb:0000/0000/0000\x1b\\q"), true, 24},
        {"a string ended by BEL", chars("]11;rgb:0/0/0\x07q"), true, 14},
        {"a DCS reply", chars("P1$r0m\x1b\\q"), true, 8},
        {"a sequence cut short", chars("[12;"), true, 4},
        {"a string cut by a key of its own", [] {
             auto in = chars("]11");
             in.push_back({true, static_cast<uint32_t>(KEY_DOWN)});
             return in;
         }(), true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Follow f{c.after};
        EXPECT_EQ(machine::escape_begins_more([&] { return f.next(); }, [&](machine::TerminalInput in) { f.put_back(in); }),
                  c.more);
        EXPECT_EQ(f.taken, c.taken) << "what follows the sequence is left for the next key";
    }
}

}  // namespace
