// Start-up and the exit sequence: the entry code DOS hands control to, main's steps from the
// critical-error hook to the first key read, and what Quit runs on the way out.
#pragma once
#include <cstdint>

#include "program/platform/machine_link.hpp"

namespace core {

constexpr uint16_t MIN_HEAP = 12000;
constexpr int16_t EXTRA_MEMORY_THRESHOLD = 2048;
constexpr const char* TITLE_TEXT = "Duodir.EXE vs 4.05";

// The pool start-up lays over what lies between the static data and the stack reserve.
uint16_t pool_size_for(uint16_t stack_top, uint16_t heap_start);
inline bool pool_size_sufficient(uint16_t pool_size) { return pool_size >= MIN_HEAP; }

// The program as the loader sees it: its static data and its entry code.
platform::ProgramImage program_image();

void program_entry(const platform::ProgramStart& start);
void program_main();
void exit_sequence();

}  // namespace core
