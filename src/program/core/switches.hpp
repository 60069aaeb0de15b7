// The DOS switches of the command tail: /M, /R, /H and /E, in either case.
#pragma once

namespace core {

struct SwitchSettings {
    bool monochrome = false;   // /M
    bool return_home = false;  // /R
    bool hp_terminal = false;  // /H
};

// Longest editor command kept from /E: the 70-byte buffer holds it, the blank and the NUL.
constexpr int EDITOR_COMMAND_MAX = 68;

// tail: the command tail as start-up keeps it (byte 0 the length n, text at 1..n, NUL at n+1).
// One scan per switch, each taking the first occurrence; /E takes the rest of the tail into
// editor (70 bytes) followed by one blank, not yet upper-cased.
SwitchSettings scan_switches(const unsigned char* tail, char* editor);

// Upper-cases a to z in place; other bytes stay.
void upper_case_letters(char* text);

}  // namespace core
