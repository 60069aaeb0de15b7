#include "program/screen/window.hpp"

#include "program/core/panel.hpp"
#include "program/platform/gateway.hpp"
#include "program/platform/memory_pool.hpp"
#include "program/platform/static_data.hpp"
#include "program/screen/key_codes.hpp"

namespace screen {

using platform::call_interrupt;
using platform::dos_regs;

namespace {

constexpr uint16_t WINDOW_BYTES = 22;

int colour_extra() { return core::colour_display() ? COLOUR_BACKGROUND : 0; }

// INT 10h with AH = function.
void video(uint8_t function, uint16_t ax_low, uint16_t bx, uint16_t cx, uint16_t dx) {
    platform::call_with(0x10, static_cast<uint16_t>((function << 8) | (ax_low & 0xFF)), bx, cx, dx);
}

void scroll_rect(bool upward, int lines, int fill, int top, int left, int bottom, int right) {
    video(upward ? 0x06 : 0x07, static_cast<uint16_t>(lines), static_cast<uint16_t>((fill & 0xFF) << 8),
          static_cast<uint16_t>((top << 8) | (left & 0xFF)), static_cast<uint16_t>((bottom << 8) | (right & 0xFF)));
}

void set_cursor(int row, int col) {
    video(0x02, 0, 0, 0, static_cast<uint16_t>(((row & 0xFF) << 8) | (col & 0xFF)));
}

}  // namespace

Window& window(int w) {
    return platform::at<Window>(platform::table_entry(platform::statics().window_table, w, "window"));
}

void init_windows() {
    auto& table = platform::statics().window_table;
    for (int w = 0; w < WINDOW_COUNT; ++w) table[w] = platform::pool_alloc(WINDOW_BYTES);
    Window& full = window(WINDOW_FULL);
    full.outer_top = full.inner_top = 0;
    full.outer_left = full.inner_left = 0;
    full.outer_bottom = full.inner_bottom = 24;
    full.outer_right = full.inner_right = 79;
    full.attribute = ATTR_NORMAL;
    blank_window(WINDOW_FULL);
}

bool detect_colour() {
    dos_regs().ax = 0;
    call_interrupt(0x11);
    return (dos_regs().ax & 0x30) != 0x30;
}

void set_text_mode() { video(0x00, core::colour_display() ? 3 : 2, 0, 0, 0); }

void set_bw_text_mode() { video(0x00, 2, 0, 0, 0); }

void blank_window(int w) {
    Window& win = window(w);
    scroll_rect(true, 0, core::colour_display() ? COLOUR_BACKGROUND : 0, win.outer_top, win.outer_left,
                win.outer_bottom, win.outer_right);
    win.cursor_row = 0;
    win.cursor_col = 0;
}

void scroll_window(int w, int lines, bool upward) {
    Window& win = window(w);
    scroll_rect(upward, lines & 0xFF, win.attribute | colour_extra(), win.inner_top, win.inner_left,
                win.inner_bottom, win.inner_right);
    if (lines == 0) {
        win.cursor_row = 0;
        win.cursor_col = 0;
    } else {
        win.cursor_row = static_cast<uint16_t>(win.cursor_row.as_signed() + (upward ? -1 : 1));
    }
}

void scroll_up(int w, int lines) { scroll_window(w, lines, true); }

void scroll_down(int w, int lines) { scroll_window(w, lines, false); }

void clear_screen() {
    Window& full = window(WINDOW_FULL);
    scroll_rect(true, 0, ATTR_NORMAL, full.inner_top, full.inner_left, full.inner_bottom, full.inner_right);
}

void set_window_cursor(int w, int row, int col) {
    Window& win = window(w);
    win.cursor_row = static_cast<uint16_t>(row);
    win.cursor_col = static_cast<uint16_t>(col);
}

void place_cursor(int w) {
    Window& win = window(w);
    set_cursor(win.inner_top.as_signed() + win.cursor_row.as_signed(),
               win.inner_left.as_signed() + win.cursor_col.as_signed());
}

void write_char(int w, int character, int attribute, int extra) {
    Window& win = window(w);
    if (attribute == DEFAULT_ARG) attribute = win.attribute;
    if (extra == DEFAULT_ARG) extra = colour_extra();
    if (win.cursor_col.as_signed() <= win.inner_right.as_signed() - win.inner_left.as_signed() || w == WINDOW_FULL) {
        place_cursor(w);
        video(0x09, static_cast<uint16_t>(character & 0xFF), static_cast<uint16_t>((attribute | extra) & 0xFF), 1, 0);
    }
    win.cursor_col = static_cast<uint16_t>(win.cursor_col.as_signed() + 1);
    place_cursor(w);
}

void write_text(int w, const char* text, int attribute, int extra) {
    for (const char* p = text; *p; ++p) write_char(w, static_cast<unsigned char>(*p), attribute, extra);
}

void back_space(int w) {
    Window& win = window(w);
    win.cursor_col = static_cast<uint16_t>(win.cursor_col.as_signed() - 1);
    write_char(w, ' ');
    win.cursor_col = static_cast<uint16_t>(win.cursor_col.as_signed() - 1);
    place_cursor(w);
}

void save_cursor() {
    video(0x03, 0, 0, 0, 0);
    platform::statics().saved_cursor = dos_regs().dx;
}

void restore_cursor() { video(0x02, 0, 0, 0, platform::statics().saved_cursor); }

int read_key() {
    dos_regs().ax = 0x0800;
    call_interrupt(0x21);
    int c = dos_regs().ax & 0xFF;
    if (c != 0) return c;
    dos_regs().ax = 0x0800;
    call_interrupt(0x21);
    return (dos_regs().ax & 0xFF) + KEY_EXTENDED_BASE;
}

}  // namespace screen
