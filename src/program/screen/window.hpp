// The window table and the screen primitives, all through the video BIOS, and the key reader.
#pragma once
#include <cstdint>

#include "program/platform/data_segment.hpp"

namespace screen {

using platform::Word;

struct Window {
    Word outer_top, outer_left, outer_bottom, outer_right;
    Word cursor_row, cursor_col;  // relative to the inner rectangle
    Word attribute;
    Word inner_top, inner_left, inner_bottom, inner_right;
};
static_assert(sizeof(Window) == 22);

constexpr int WINDOW_FULL = 0;
constexpr int WINDOW_LEFT = 1;
constexpr int WINDOW_RIGHT = 2;
constexpr int WINDOW_MESSAGE = 3;
constexpr int WINDOW_VIEW = 4;
constexpr int WINDOW_COUNT = 6;

constexpr uint8_t ATTR_NORMAL = 0x07;
constexpr uint8_t ATTR_BRIGHT = 0x0F;
constexpr uint8_t ATTR_REVERSE = 0x70;
constexpr uint8_t COLOUR_BACKGROUND = 0x10;

// Optional arguments left out: the window's attribute, and the colour bit when in colour.
constexpr int DEFAULT_ARG = -1;

Window& window(int w);

void init_windows();
bool detect_colour();
void set_text_mode();
void set_bw_text_mode();
void blank_window(int w);
void scroll_window(int w, int lines, bool upward);
void scroll_up(int w, int lines = 1);
void scroll_down(int w, int lines = 1);
void clear_screen();
void set_window_cursor(int w, int row, int col);
void place_cursor(int w);
void write_char(int w, int character, int attribute = DEFAULT_ARG, int extra = DEFAULT_ARG);
void write_text(int w, const char* text, int attribute = DEFAULT_ARG, int extra = DEFAULT_ARG);
void back_space(int w);
void save_cursor();
void restore_cursor();
int read_key();

}  // namespace screen
