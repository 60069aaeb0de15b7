// View: the current file as a text or hex dump in the full-width window, page by page.
#pragma once
#include <cstdint>

namespace viewrun {

constexpr int VIEW_BLOCK = 512;       // bytes per read
constexpr int VIEW_PAGE_LINES = 20;   // lines per page
constexpr int HEX_LINE_BYTES = 16;
constexpr int LONGEST_TEXT_LINE = 499;
// The file's path: room for the longest panel path and name, and for " not on disk" after it.
constexpr int VIEW_PATH_SIZE = 96;
constexpr const char* VIEW_KEY_HELP = "PgDn  - page down or space      Esc  - abort";

// The View command: the choice of dump, the dump, then both panels drawn again.
void view_file();
// Each shows one file in window current_panel, which the caller has set up.
void hex_dump(char* path);
void text_dump(char* path);
// Writes text at row, column 0 of window current_panel in attribute 7.
void show_view_line(int row, const char* text);
// The hex digit ('0'-'9', 'A'-'F') of the high or low four bits of b.
char hex_digit_high(uint8_t b);
char hex_digit_low(uint8_t b);

}  // namespace viewrun
