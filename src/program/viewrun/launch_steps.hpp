// The steps eXecute, Shell and Edit share: the exec parameter block and its FCB areas, the
// panel state kept across a child, the environment copy and the command tail, the window
// system turned off and on around the load, and the panels read again afterwards.
#pragma once
#include <cstdint>

#include "program/platform/data_segment.hpp"
#include "program/platform/static_data.hpp"

namespace viewrun {

using platform::Word;

struct ExecParameterBlock {
    Word environment_segment;
    Word tail_offset, tail_segment;
    Word fcb1_offset, fcb1_segment;
    Word fcb2_offset, fcb2_segment;
};
static_assert(sizeof(ExecParameterBlock) == platform::EXEC_BLOCK_SIZE);

constexpr int SAVED_PATH_SIZE = 80;
struct SavedPanelState {
    Word current;
    Word pointer_row;
    char path[SAVED_PATH_SIZE];  // empty for a panel without a path
};
static_assert(sizeof(SavedPanelState) == platform::SAVED_PANEL_SIZE);

constexpr int COMMAND_LINE_SIZE = 80;
constexpr int PROGRAM_PATH_SIZE = 96;
constexpr int FCB_DRIVE = 0;  // the drive byte of an FCB
constexpr char CR = 13;
constexpr const char* COMMAND_LINE_PROMPT = "Enter command line information - ";

ExecParameterBlock& exec_block();
SavedPanelState& saved_panel(int w);  // w = 1 or 2
uint8_t* fcb_area(int n);             // n = 1 or 2

// Step 1 of every launch: the block names the environment copy, the command tail and the two
// FCB areas; the state of panels 1 and 2 is kept.
void prepare_launch();
// Adds entry after the environment copy's entries. An entry that would not fit in the copy
// is not added; the launch goes on without it.
void append_environment_entry(const char* entry);
// The command tail for text: its length + 1, a blank, the text, CR, NUL.
void set_command_tail(const char* text);
// Reads the command line for a program at the message line; false when the user cancels.
bool ask_command_line(const char* name, char* buffer);
// Blanks the screen, turns the video mode to black and white, sends the /H end sequence.
void windows_off();
// Makes the current panel's directory the DOS current one and runs the load service on
// program, then tells the user the child has ended (or could not be loaded) and waits for a
// key. The drive current before comes back afterwards.
void load_and_run(const char* program);
// The transfer area, the video mode and the /H start sequence back, then both panels drawn
// again, listings read afresh at their saved places.
void rebuild_after_launch();

}  // namespace viewrun
