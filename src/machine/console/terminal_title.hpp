// The terminal's title around the program's screen: what it says (where the program is, or the
// file the kernel reads and how far), made safe from whatever bytes a name holds, and the bytes
// that set it and give the terminal its own title back.
#pragma once
#include <string>
#include <string_view>

#include "machine/console/console.hpp"
#include "machine/console/terminal_output.hpp"

namespace machine {

// How one terminal's title is set and given back. Empty start: the console leaves the title
// alone (the entry cannot set one, or cannot give the terminal's own back).
struct TitleSequences {
    std::string start, end;  // around the text: tsl (column 0) and fsl, or xterm's OSC 0 and BEL
    std::string save;        // keeps the terminal's own title (the xterm title stack); may be empty
    std::string restore;     // gives it back: the stack's pop, or dsl
};
TitleSequences title_sequences(const TerminalCaps& caps);

// "program: DIR": the host directory (the home directory and what lies below it from ~), or on
// an image drive its DOS path and the image's name. Control characters in names are escaped,
// and so is every byte beyond ASCII where the terminal is not UTF-8.
std::string place_title(std::string_view program, const Place& place, std::string_view home, bool utf8);
// "program: NAME 42%": the file read and its position against its size.
std::string progress_title(std::string_view program, const FileProgress& progress, bool utf8);

// The title as the console keeps it.
struct TerminalTitle {
    TitleSequences sequences;
    bool shown = false;  // ours is up (the terminal's own saved)
    std::string text;    // ours, as last sent
};
// The bytes that make text the title, saving the terminal's own first; none when the terminal
// has no title or shows text already.
std::string show_title(TerminalTitle& title, const std::string& text);
// The bytes that put the title up again as it is (after a stop gave the terminal's own back).
std::string title_again(const TerminalTitle& title);
// The bytes that give the terminal its own title back; none when ours is not up.
std::string give_back_title(TerminalTitle& title);

}  // namespace machine
