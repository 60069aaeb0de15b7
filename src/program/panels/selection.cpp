/*
 * Draws a panel's list and moves the selection pointer through it, working on whichever panel is
 * current. Entry numbers start at 1 and a 0 slot ends the list, while screen rows start at 0, so
 * the entry on the top row is the current entry less the pointer row. draw_page stores a fresh
 * pair of these in the panel; move_selection loads the pair, works on copies and stores it back.
 */
#include "program/panels/selection.hpp"

#include "program/core/panel.hpp"
#include "program/dirmodel/entry_line.hpp"
#include "program/dirmodel/sorting.hpp"
#include "program/panels/panel_info.hpp"
#include "program/platform/memory_pool.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/screen/key_codes.hpp"
#include "program/screen/window.hpp"

namespace panels {

using dirmodel::entry_at;
using dirmodel::Near;
using dirmodel::slot;
using namespace screen;

namespace {

constexpr uint16_t LINE_BYTES = 160;
constexpr int POINTER_COLUMN = 1;
constexpr int LINE_COLUMN = 2;
constexpr int POINTER_CHAR = 16;

// Steps cur and row forward together until the slot is 0 or the row leaves the page, then back
// by one: the last entry of the page. An empty list stays at entry 1.
void step_to_page_end(Near list, int last_row, int& cur, int& row) {
    if (slot(list, cur) == 0) return;
    // Runs one past the end before it stops: entry 3 on row 2 of a 5-entry list reaches entry 6,
    // row 5, and the steps back give entry 5, row 4.
    do {
        ++cur;
        ++row;
    } while (slot(list, cur) != 0 && row <= last_row);
    --cur;
    --row;
}

}  // namespace

// Writes from column 2 on, so the pointer in column 1 survives a redraw of its row. The panel's
// drive_info must be set by then, since at() ends the run on offset 0.
void draw_entry_row(int row, const dirmodel::DirEntry& entry) {
    int w = core::current_panel();
    set_window_cursor(w, row, LINE_COLUMN);
    platform::StackFrame line(LINE_BYTES);
    dirmodel::format_entry_line(entry, line.text(), platform::at<DiskInfo>(core::current().drive_info));
    write_text(w, line.text(), entry.colour);
}

void show_pointer(int row) {
    int w = core::current_panel();
    set_window_cursor(w, row, POINTER_COLUMN);
    write_char(w, POINTER_CHAR, ATTR_BRIGHT);
}

void hide_pointer(int row) {
    int w = core::current_panel();
    set_window_cursor(w, row, POINTER_COLUMN);
    write_char(w, ' ');
}

void draw_page(Near list, int index, int row) {
    int w = core::current_panel();
    core::Panel& p = core::current();
    scroll_window(w, 0, true);
    int top;
    // The wanted row is kept when enough entries lie above: index 5 on row 2 puts entry 3 on top.
    // Index 2 on row 5 has too few, so the page starts at entry 1 and the pointer goes to row 1.
    if (index - row > 0) {
        top = index - row;
    } else {
        top = 1;
        row = index - 1;
    }
    int last_row = p.last_row.as_signed();
    for (int r = 0; slot(list, top) != 0 && r <= last_row; ++r, ++top) draw_entry_row(r, entry_at(list, top));
    show_pointer(row);
    set_window_cursor(w, row, 0);
    place_cursor(w);
    p.pointer_row = static_cast<uint16_t>(row);
    p.current = static_cast<uint16_t>(index);
}

void move_selection(int key) {
    int w = core::current_panel();
    core::Panel& p = core::current();
    Near list = p.entries;
    int row = p.pointer_row.as_signed();
    int cur = p.current.as_signed();
    int last_row = p.last_row.as_signed();

    switch (key) {
        case KEY_HOME:
            hide_pointer(row);
            cur -= row;
            row = 0;
            show_pointer(0);
            break;
        case KEY_UP:
            if (cur <= 1) break;
            hide_pointer(row);
            --cur;
            if (row == 0) {
                scroll_down(w);
                draw_entry_row(0, entry_at(list, cur));
            } else {
                --row;
            }
            show_pointer(row);
            break;
        case KEY_DOWN:
            if (slot(list, cur) == 0 || slot(list, cur + 1) == 0) break;
            hide_pointer(row);
            ++cur;
            if (row >= last_row) {
                scroll_up(w);
                draw_entry_row(row, entry_at(list, cur));
            } else {
                ++row;
            }
            show_pointer(row);
            break;
        case KEY_END:
            hide_pointer(row);
            step_to_page_end(list, last_row, cur, row);
            show_pointer(row);
            break;
        case KEY_PGUP: {
            hide_pointer(row);
            cur -= row;
            row = 0;
            // After a redraw the new page's top is the current entry, under the pointer.
            if (cur >= last_row + 1) {
                // Pages overlap by one entry: with last_row 20 and entry 41 on top, entry 21
                // becomes the top and 41 drops to the bottom row.
                cur -= last_row;
                draw_page(list, cur);
            } else if (cur > 1) {
                cur = 1;
                draw_page(list, cur);
            }
            show_pointer(0);
            break;
        }
        case KEY_PGDN:
            hide_pointer(row);
            step_to_page_end(list, last_row, cur, row);
            // In an empty list cur already stands on the closing 0, so that slot is tested before
            // the one after it is read.
            if (slot(list, cur) != 0 && slot(list, cur + 1) != 0) {
                ++cur;
                row = 0;
                draw_page(list, cur);
            } else {
                show_pointer(row);
            }
            break;
        case KEY_CTRL_END: {
            int count = dirmodel::count_entries(list);
            // The right side is the entry number that falls on the bottom row. With last_row 20,
            // entry 1 on row 0 and 50 entries, 50 > 21 puts entry 30 on top, and the steps below
            // end at entry 50, row 20.
            if (count > last_row - row + cur) {
                cur = count - last_row;
                draw_page(list, cur);
                row = 0;
            }
            hide_pointer(row);
            step_to_page_end(list, last_row, cur, row);
            show_pointer(row);
            break;
        }
        case KEY_CTRL_HOME:
            if (cur - row > 1) draw_page(list, 1);
            else hide_pointer(row);
            row = 0;
            cur = 1;
            show_pointer(0);
            break;
        default:
            break;
    }
    set_window_cursor(w, row, 0);
    place_cursor(w);
    // This overwrites the pair draw_page may have stored, so each case must leave row and cur
    // matching the screen.
    p.pointer_row = static_cast<uint16_t>(row);
    p.current = static_cast<uint16_t>(cur);
}

void toggle_mark() {
    core::Panel& p = core::current();
    Near list = p.entries;
    if (slot(list, p.current.as_signed()) == 0) return;
    dirmodel::DirEntry& e = entry_at(list, p.current.as_signed());
    if (dirmodel::is_directory(e)) return;
    e.colour = e.colour == dirmodel::MARK_COLOUR ? dirmodel::PLAIN_COLOUR : dirmodel::MARK_COLOUR;
    draw_status();
    // The row is redrawn before the move because the move changes pointer_row.
    draw_entry_row(p.pointer_row.as_signed(), e);
    move_selection(KEY_DOWN);
}

void free_entry_list(Near list) {
    if (list == 0) return;
    // The list block is freed last, as the loop still reads the entry addresses from it.
    for (int i = 1; slot(list, i) != 0; ++i) platform::pool_free(slot(list, i));
    platform::pool_free(list);
}

}  // namespace panels
