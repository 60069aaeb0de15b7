#include "machine/console/key_decoder.hpp"

#include <cstring>
#include <string>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "machine/dosdefs/cp437.hpp"

namespace machine {

namespace {

constexpr Keystroke ext(uint8_t scan) { return Keystroke{0, scan}; }

constexpr uint8_t SCAN_F1 = 0x3B;
constexpr uint8_t SCAN_SHIFT_F1 = 0x54;
constexpr Keystroke BACKSPACE{8, 0x0E};
constexpr Keystroke CTRL_BACKSPACE{0x7F, 0x0E};
constexpr Keystroke ENTER{13, 0x1C};

// Codes for the sequences this defines itself, well clear of the codes ncurses gives to the
// terminfo entry's own keys.
constexpr int FIRST_OWN_CODE = 0x4000;

struct Capability {
    const char* name;
    Keystroke key;
};

// The PC keys of terminfo's other key capabilities (the function keys are added apart).
const Capability CAPABILITIES[] = {
    {"kcuu1", ext(0x48)}, {"kcud1", ext(0x50)}, {"kcub1", ext(0x4B)}, {"kcuf1", ext(0x4D)},
    {"khome", ext(0x47)}, {"kend", ext(0x4F)},  {"kpp", ext(0x49)},   {"knp", ext(0x51)},
    {"kich1", ext(0x52)}, {"kdch1", ext(0x53)}, {"kcbt", ext(0x0F)},  {"kHOM5", ext(0x77)},
    {"kEND5", ext(0x75)}, {"kLFT5", ext(0x73)}, {"kRIT5", ext(0x74)}, {"kPRV5", ext(0x84)},
    {"kNXT5", ext(0x76)}, {"ka1", ext(0x47)},   {"ka3", ext(0x49)},   {"kc1", ext(0x4F)},
    {"kc3", ext(0x51)},   {"kbs", BACKSPACE},   {"kent", ENTER},
};

struct Fallback {
    std::string sequence;
    Keystroke key;
};

// What xterm, tmux and their kin send, for terminfo entries that lack it (tmux under
// TERM=screen sends the xterm forms of Shift-F1..F10, Ctrl-Home and Ctrl-End).
std::vector<Fallback> fallbacks() {
    std::vector<Fallback> list = {
        {"\033OP", ext(0x3B)},    {"\033OQ", ext(0x3C)},    {"\033OR", ext(0x3D)},
        {"\033OS", ext(0x3E)},    {"\033[11~", ext(0x3B)},  {"\033[12~", ext(0x3C)},
        {"\033[13~", ext(0x3D)},  {"\033[14~", ext(0x3E)},  {"\033[1;2P", ext(0x54)},
        {"\033[1;2Q", ext(0x55)}, {"\033[1;2R", ext(0x56)}, {"\033[1;2S", ext(0x57)},
        {"\033O2P", ext(0x54)},   {"\033O2Q", ext(0x55)},   {"\033O2R", ext(0x56)},
        {"\033O2S", ext(0x57)},   {"\033[A", ext(0x48)},    {"\033[B", ext(0x50)},
        {"\033[C", ext(0x4D)},    {"\033[D", ext(0x4B)},    {"\033OA", ext(0x48)},
        {"\033OB", ext(0x50)},    {"\033OC", ext(0x4D)},    {"\033OD", ext(0x4B)},
        {"\033[H", ext(0x47)},    {"\033OH", ext(0x47)},    {"\033[1~", ext(0x47)},
        {"\033[7~", ext(0x47)},   {"\033[F", ext(0x4F)},    {"\033OF", ext(0x4F)},
        {"\033[4~", ext(0x4F)},   {"\033[8~", ext(0x4F)},   {"\033[5~", ext(0x49)},
        {"\033[6~", ext(0x51)},   {"\033[2~", ext(0x52)},   {"\033[3~", ext(0x53)},
        {"\033[Z", ext(0x0F)},    {"\033[1;5H", ext(0x77)}, {"\033[1;5F", ext(0x75)},
        {"\033[7^", ext(0x77)},   {"\033[8^", ext(0x75)},   {"\033[1;5D", ext(0x73)},
        {"\033[1;5C", ext(0x74)}, {"\033[5;5~", ext(0x84)}, {"\033[6;5~", ext(0x76)},
    };
    // F5-F10 and their shifted forms: ESC [ n ~ and ESC [ n ; 2 ~.
    const int numbers[] = {15, 17, 18, 19, 20, 21};
    for (uint8_t i = 0; i < 6; ++i) {
        std::string n = std::to_string(numbers[i]);
        list.push_back({"\033[" + n + "~", ext(static_cast<uint8_t>(SCAN_F1 + 4 + i))});
        list.push_back({"\033[" + n + ";2~", ext(static_cast<uint8_t>(SCAN_SHIFT_F1 + 4 + i))});
    }
    return list;
}

// The string of a terminfo capability, or null when the entry has none.
const char* capability(const std::string& name) {
    const char* s = tigetstr(name.c_str());
    if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == 0) return nullptr;
    return s;
}

}  // namespace

namespace {

constexpr uint32_t X10_MOUSE = 'M';
constexpr int X10_MOUSE_BYTES = 3;
// Reads stop anyway where the input that is there ends; the bounds only keep a flood finite.
constexpr int LONGEST_SEQUENCE = 64, LONGEST_STRING = 1 << 16;

bool number_char(uint32_t c) { return (c >= '0' && c <= '9') || c == ';'; }

}  // namespace

void skip_mouse_report(const std::function<std::optional<TerminalInput>()>& next) {
    for (int i = 0; i < LONGEST_SEQUENCE; ++i) {
        std::optional<TerminalInput> in = next();
        if (!in) return;
        bool number = !in->key_code && number_char(in->value);
        if (i == 0 && !number) {
            for (int j = 1; j < X10_MOUSE_BYTES; ++j) next();
            return;
        }
        if (!number) return;  // the final M or m
    }
}

bool escape_begins_more(const std::function<std::optional<TerminalInput>()>& next,
                        const std::function<void(TerminalInput)>& put_back) {
    constexpr uint32_t ESC = 0x1B, BEL = 0x07, CSI = '[', SS3 = 'O';
    constexpr uint32_t FINAL_FIRST = 0x40, FINAL_LAST = 0x7E;
    std::optional<TerminalInput> first = next();
    if (!first) return false;
    if (first->key_code || first->value == ESC) {
        put_back(*first);
        return false;
    }
    // The next character there, or nothing; a key of its own goes back and ends what is read.
    auto next_char = [&]() -> std::optional<uint32_t> {
        std::optional<TerminalInput> more = next();
        if (!more) return std::nullopt;
        if (more->key_code) {
            put_back(*more);
            return std::nullopt;
        }
        return more->value;
    };
    switch (first->value) {
        case CSI:
            // Parameters and intermediates, then a final byte; X10's mouse report has three more.
            for (int i = 0; i < LONGEST_SEQUENCE; ++i) {
                std::optional<uint32_t> c = next_char();
                if (!c) break;
                if (*c >= FINAL_FIRST && *c <= FINAL_LAST) {
                    if (i == 0 && *c == X10_MOUSE)
                        for (int j = 0; j < X10_MOUSE_BYTES; ++j) next();
                    break;
                }
            }
            break;
        case SS3:
            // Modifier digits, then the key's letter.
            for (int i = 0; i < LONGEST_SEQUENCE; ++i) {
                std::optional<uint32_t> c = next_char();
                if (!c || !number_char(*c)) break;
            }
            break;
        case ']':
        case 'P':
        case '_':
        case '^':
            // A string (OSC, DCS, APC, PM) up to BEL or ESC backslash.
            for (int i = 0; i < LONGEST_STRING; ++i) {
                std::optional<uint32_t> c = next_char();
                if (!c || *c == BEL) break;
                if (*c == ESC) {
                    next();
                    break;
                }
            }
            break;
        default:
            break;  // Alt with a character
    }
    return true;
}

TerminalInput terminal_input(int status, uint32_t value) {
    return TerminalInput{status == KEY_CODE_YES, value};
}

KeyDecoder KeyDecoder::for_current_terminal() {
    KeyDecoder decoder;
    // The first meaning found for a code stands: the function keys come before the rest.
    auto learn = [&decoder](const char* sequence, Keystroke key) {
        if (sequence == nullptr) return;
        int code = key_defined(sequence);
        if (code > 0) decoder.keys.emplace(static_cast<uint32_t>(code), key);
    };
    for (int n = 1; n <= 10; ++n)
        learn(capability("kf" + std::to_string(n)), ext(static_cast<uint8_t>(SCAN_F1 + n - 1)));
    // xterm sends Shift-F1 as ESC [ 1 ; 2 P, its kf13; the Linux console and rxvt send it as
    // their F11, and their kf13 is Shift-F3.
    const char* kf13 = capability("kf13");
    int first_shifted = kf13 != nullptr && std::strstr(kf13, ";2") == nullptr ? 11 : 13;
    for (int n = 1; n <= 10; ++n)
        learn(capability("kf" + std::to_string(first_shifted + n - 1)),
              ext(static_cast<uint8_t>(SCAN_SHIFT_F1 + n - 1)));
    if (first_shifted == 13) {
        learn(capability("kf11"), ext(0x85));
        learn(capability("kf12"), ext(0x86));
    }
    for (const Capability& c : CAPABILITIES) learn(capability(c.name), c.key);
    if (const char* kbs = capability("kbs"); kbs != nullptr && kbs[1] == 0)
        decoder.backspace_byte = static_cast<uint8_t>(kbs[0]);
    decoder.keys.emplace(static_cast<uint32_t>(KEY_BACKSPACE), BACKSPACE);
    decoder.keys.emplace(static_cast<uint32_t>(KEY_ENTER), ENTER);

    int next_code = FIRST_OWN_CODE;
    for (const Fallback& f : fallbacks()) {
        int code = key_defined(f.sequence.c_str());
        if (code == 0 && define_key(f.sequence.c_str(), next_code) == OK) code = next_code++;
        // A sequence the entry binds already keeps the meaning the entry gives it.
        if (code > 0) decoder.keys.emplace(static_cast<uint32_t>(code), f.key);
    }
    return decoder;
}

std::optional<Keystroke> KeyDecoder::decode(TerminalInput input) const {
    if (input.key_code) {
        auto it = keys.find(input.value);
        if (it == keys.end()) return std::nullopt;
        return it->second;
    }
    uint32_t c = input.value;
    if (c == backspace_byte) return BACKSPACE;
    switch (c) {
        case 0x7F:
        case 0x08: return CTRL_BACKSPACE;  // the other of ^? and ^H, as Ctrl-Backspace gives
        case 13: return ENTER;
        case 10: return Keystroke{10, 0x1C};  // Ctrl-Enter
        case 9: return Keystroke{9, 0x0F};
        case 27: return Keystroke{27, 0x01};
        case 3: return Keystroke{3, 0x2E};  // Ctrl-C
        case 0: return Keystroke{0, 0x03};  // Ctrl-@, an extended key on the PC
        default: break;
    }
    if (c < 0x80) return Keystroke{static_cast<uint8_t>(c), 0};
    auto code = unicode_to_cp437(static_cast<char32_t>(c));
    if (!code || *code < 0x80) return std::nullopt;
    return Keystroke{*code, 0};
}

}  // namespace machine
