/*
 * Sets up screen windows and draws their frames and titles. define_window records the outer
 * bounds, blanks the window and derives the inner bounds; draw_title later reads both and moves
 * inner_top below the title, so a window must be defined before it is titled. Frames and titles
 * are drawn through WINDOW_FULL with screen coordinates, because they lie outside the inner area
 * of the window they belong to.
 */
#include "program/screen/frames.hpp"

#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/screen/window.hpp"

namespace screen {

namespace {

constexpr int LEFT_HALF_BLOCK = 221;
constexpr int RIGHT_HALF_BLOCK = 222;
constexpr int FULL_BLOCK = 219;

void put_at(int row, int col, int character, int attribute) {
    set_window_cursor(WINDOW_FULL, row, col);
    write_char(WINDOW_FULL, character, attribute);
}


// The line should be exactly as wide as the inner area: the closing block is written wherever the
// text leaves the cursor, and only then does it land on the right border.
void write_title_row(const Window& win, int row, const char* line, int title_attribute) {
    set_window_cursor(WINDOW_FULL, win.outer_top.as_signed() + row, win.outer_left.as_signed());
    write_char(WINDOW_FULL, FULL_BLOCK, win.attribute);
    write_text(WINDOW_FULL, line, title_attribute);
    write_char(WINDOW_FULL, FULL_BLOCK, win.attribute);
}

}  // namespace

void define_window(int w, int attribute, int top, int left, int bottom, int right, int framed) {
    Window& win = window(w);
    win.attribute = static_cast<uint16_t>(attribute);
    win.outer_top = static_cast<uint16_t>(top);
    win.outer_left = static_cast<uint16_t>(left);
    win.outer_bottom = static_cast<uint16_t>(bottom);
    win.outer_right = static_cast<uint16_t>(right);
    blank_window(w);
    // Only a seventh argument that is not all bits set turns the frame off; a 16-bit true word
    // counts as true too.
    if ((framed & 0xFFFF) != 0xFFFF) {
        // Without a frame the whole outer rectangle is usable, so the message window keeps both of
        // its rows.
        win.inner_top = win.outer_top;
        win.inner_left = win.outer_left;
        win.inner_bottom = win.outer_bottom;
        win.inner_right = win.outer_right;
        return;
    }
    // The frame takes two rows at the top and one row or column on each other side: outer rows 0
    // to 22 and columns 0 to 38 leave rows 2 to 21 and columns 1 to 37.
    win.inner_top = static_cast<uint16_t>(top + 2);
    win.inner_left = static_cast<uint16_t>(left + 1);
    win.inner_bottom = static_cast<uint16_t>(bottom - 1);
    win.inner_right = static_cast<uint16_t>(right - 1);
    put_at(top, left, ' ', ATTR_REVERSE);
    put_at(top, right, ' ', ATTR_REVERSE);
    for (int c = left; c <= right; ++c) put_at(top + 1, c, ' ', ATTR_REVERSE);
    // Bits 4 to 6 of a text attribute hold the background colour. Swapping the half blocks keeps
    // the light half on the outer edge: it is the foreground half with attribute 7 and the
    // background half with 70h.
    bool light_background = (attribute & 0x70) != 0;
    int left_side = light_background ? RIGHT_HALF_BLOCK : LEFT_HALF_BLOCK;
    int right_side = light_background ? LEFT_HALF_BLOCK : RIGHT_HALF_BLOCK;
    for (int r = top + 2; r <= bottom - 1; ++r) {
        put_at(r, left, left_side, attribute);
        put_at(r, right, right_side, attribute);
    }
    for (int c = left; c <= right; ++c) put_at(bottom, c, ' ', ATTR_REVERSE);
}

void define_main_windows() {
    define_window(WINDOW_LEFT, ATTR_NORMAL, 0, 0, 22, 38);
    define_window(WINDOW_RIGHT, ATTR_NORMAL, 0, 41, 22, 79);
    define_window(WINDOW_MESSAGE, ATTR_NORMAL, 23, 0, 24, 79, 0);
}

int draw_title(int w, const char* text, int title_attribute, int frame_row) {
    Window& win = window(w);
    int width = win.inner_right.as_signed() - win.inner_left.as_signed() + 1;
    int length = platform::string_length(text);
    int spare = width - length;
    // Either buffer can take the whole text or a padded row. The zero fill leaves second an empty
    // string unless the title wraps, and the test further down relies on that.
    platform::StackFrame first_frame(static_cast<uint16_t>(length + width + 2));
    platform::StackFrame second_frame(static_cast<uint16_t>(length + width + 2));
    char* first = first_frame.text();
    char* second = second_frame.text();
    if (spare > 0) {
        // In a width of 37, a title of 10 characters leaves 27 spare: 13 blanks go in front and
        // string_pad adds the other 14 behind.
        for (int i = 0; i < spare / 2; ++i) first[i] = ' ';
        first[spare / 2] = 0;
        platform::string_append(first, text);
        platform::string_pad(first, width);
    } else if (spare == 0) {
        platform::string_copy_range(first, text);
    } else {
        // Looks for the last backslash that still fits on the first row; it stays there and the
        // second row begins with the name after it.
        int c = width - 1;
        while (c > 0 && text[c] != '\\') --c;
        platform::string_copy_range(first, text, 0, c);
        platform::string_pad(first, width);
        platform::string_copy_range(second, text, c + 1);
        platform::string_pad(second, width);
    }
    int row = frame_row;
    write_title_row(win, row, first, title_attribute);
    if (second[0] != 0) {
        ++row;
        write_title_row(win, row, second, title_attribute);
    }
    // Counting from outer_top rather than the old inner_top keeps repeated titles from pushing the
    // text area further down, and lets a one-row title win back the row a longer one took.
    if (row == 1) win.inner_top = static_cast<uint16_t>(win.outer_top.as_signed() + 2);
    if (row == 2) win.inner_top = static_cast<uint16_t>(win.outer_top.as_signed() + 3);
    // This is the 0-based number of the last inner row, not a count: inner rows 2 to 21 give 19.
    return win.inner_bottom.as_signed() - win.inner_top.as_signed();
}

}  // namespace screen
