// Terminal keys to BIOS keystrokes. ncurses reads the terminal and matches its byte sequences
// against the terminfo entry's keys; this learns which key code stands for which PC key, adds
// the xterm and tmux sequences the entry lacks, and turns what ncurses reads into keystrokes.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "machine/console/console.hpp"

namespace machine {

// One read of the terminal as wget_wch gives it: an ncurses key code or a character.
struct TerminalInput {
    bool key_code = false;
    uint32_t value = 0;  // the key code, or the character's code point
};

// What wget_wch returned (its status and the value it stored) as a TerminalInput.
TerminalInput terminal_input(int status, uint32_t value);

// After a lone Esc: whether a character was already there with it, which makes it no Esc key
// but the start of a key the PC lacks (Alt with a character, a sequence the terminal's entry
// does not name, a mouse report, a string the terminal sent), then read whole so that none of
// it counts as keys. A key ncurses knows or another Esc right after it is a key of its own: it
// goes back (put_back) and the Esc is the Esc key. next gives the next input that is there
// already, or nothing.
bool escape_begins_more(const std::function<std::optional<TerminalInput>()>& next,
                        const std::function<void(TerminalInput)>& put_back);

// After the mouse key code an entry's kmous gives: the rest of the report, read for nothing
// (X10's three bytes after ESC [ M, or the SGR form's numbers and final M or m after ESC [ <).
void skip_mouse_report(const std::function<std::optional<TerminalInput>()>& next);

struct KeyDecoder {
    // Learns the keys of the terminal of ncurses' current screen, which must have keypad on:
    // the key capabilities of its terminfo entry (Ctrl-Home and Ctrl-End are kHOM5 and kEND5,
    // Shift-F1..F10 are kf13..kf22 as on xterm, or kf11..kf20 as on the Linux console), then
    // the xterm and tmux sequences the entry lacks, defined with define_key.
    static KeyDecoder for_current_terminal();

    // The keystroke an input stands for; nothing for keys the PC does not have.
    std::optional<Keystroke> decode(TerminalInput input) const;

    std::unordered_map<uint32_t, Keystroke> keys;  // ncurses key code to keystroke
    uint8_t backspace_byte = 0x7F;                 // the byte terminfo's kbs names (^? or ^H)
};

}  // namespace machine
