/*
 * Looks for each switch with a separate scan of the length-prefixed command tail, so their order
 * does not matter, and copies the text behind /E out as the editor command.
 */
#include "program/core/switches.hpp"

namespace core {

namespace {

// Position of the first '/' followed by the letter in either case, or 0.
int find_switch(const unsigned char* tail, int n, char letter) {
    // The bound keeps tail[i + 1] inside the text. Text begins at position 1, which leaves 0 free
    // to mean not found.
    for (int i = 1; i < n; ++i) {
        unsigned char c = tail[i + 1];
        if (tail[i] == '/' && (c == letter || c == letter + ('a' - 'A'))) return i;
    }
    return 0;
}

}  // namespace

SwitchSettings scan_switches(const unsigned char* tail, char* editor) {
    SwitchSettings s;
    int n = tail[0];
    editor[0] = 0;
    if (n == 0) return s;
    s.monochrome = find_switch(tail, n, 'M') != 0;
    s.return_home = find_switch(tail, n, 'R') != 0;
    s.hp_terminal = find_switch(tail, n, 'H') != 0;
    if (int at = find_switch(tail, n, 'E')) {
        int k = 0;
        for (int i = at + 2; i <= n && k < EDITOR_COMMAND_MAX; ++i) editor[k++] = static_cast<char>(tail[i]);
        editor[k++] = ' ';
        editor[k] = 0;
    }
    return s;
}

void upper_case_letters(char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - ('a' - 'A'));
}

}  // namespace core
