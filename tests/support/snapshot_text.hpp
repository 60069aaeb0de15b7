// The text of a screen snapshot for session tests: a row, the glyphs of a range of its cells,
// a cell's attribute, and the message row at the bottom.
#pragma once
#include <cstdint>
#include <string>

#include "machine/console/headless_console.hpp"

namespace testing_support {

// Row r of a snapshot as text (80 glyphs, UTF-8).
const std::string& row_text(const machine::Snapshot& s, int row);
// The glyphs of cells [col, col + count) of a row, as UTF-8.
std::string row_slice(const machine::Snapshot& s, int row, int col, int count);
uint8_t attr_at(const machine::Snapshot& s, int row, int col);
// What the message row (screen row 24) says, without the blanks around it.
std::string message(const machine::Snapshot& s);
// The message row without the blanks at its end: where the text starts counts too (a message
// from column 1, a menu from column 0, the key prompt after a child from column 4).
std::string message_row(const machine::Snapshot& s);

}  // namespace testing_support
