// The terminal console's hand-over of the terminal to a child program: full-screen mode left
// with the program's modes kept, the child as the terminal's foreground job, and afterwards
// the program's screen written under what the child left, until a key is pressed.
#pragma once
#include <string>
#include <string_view>

#include "machine/bios/video_state.hpp"
#include "machine/console/console.hpp"

namespace machine::terminal_handover {

// Writes all of bytes to the terminal (standard output), going on after a signal.
void write_all(std::string_view bytes);
// Keeps the program's terminal modes (def_prog_mode) and leaves full-screen mode (endwin).
void leave_full_screen();
// Runs the child to its end as the foreground job of the terminal on standard input.
ChildResult run_in_foreground(const ChildProgram& child);
// The rows of the screen that show anything, without their trailing blanks, one under the
// other from a fresh line: what goes under the child's output.
std::string rows_under_output(const VideoState& video, bool utf8);
// Writes those rows in the program's terminal modes, waits until a key can be read, then
// leaves the cursor at the start of a fresh line under them.
void show_under_output(const VideoState& video, bool utf8);

}  // namespace machine::terminal_handover
