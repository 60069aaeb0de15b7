/*
 * Turns each key read into a command and then puts the screen state back. dispatch_key looks the
 * key up in a table of function pointers, and keys without an entry go to default_handler, which
 * works the menu. Both paths give back a bool, and a false travels up to main_loop and ends it.
 * Commands name what must be restored as Redraw bits, which redraw carries out for the current
 * panel. Which panel is current is shared state in the static data, so redraw asks for it after
 * the command has run.
 */
#include "program/core/main_loop.hpp"

#include <array>

#include "program/core/panel.hpp"
#include "program/core/startup.hpp"
#include "program/dirmodel/sorting.hpp"
#include "program/fileops/file_commands.hpp"
#include "program/help/help_page.hpp"
#include "program/panels/panel_info.hpp"
#include "program/panels/path_edit.hpp"
#include "program/panels/selection.hpp"
#include "program/prompts/command_menu.hpp"
#include "program/prompts/path_prompts.hpp"
#include "program/screen/key_codes.hpp"
#include "program/screen/window.hpp"
#include "program/viewrun/file_viewer.hpp"
#include "program/viewrun/program_launch.hpp"

namespace core {

using namespace screen;

namespace {

// The bounds give 319 - 66 + 1 = 254 slots: 'B' is slot 0 and Ctrl-Home slot 253. A key with a
// code outside them can only be handled by default_handler.
constexpr int TABLE_FIRST = 66;   // 'B'
constexpr int TABLE_LAST = 319;   // Ctrl-Home

// Redraw steps run after a command.
enum Redraw : unsigned { NONE = 0, M = 1, C = 2, P = 4, D = 8 };

// The steps run in this fixed order however the bits are combined: the cursor's position in the
// window is set before the cursor is placed there. M | C | P, for example, is 7 and leaves the
// directory step out.
void redraw(unsigned steps) {
    int w = current_panel();
    if (steps & M) prompts::show_menu(main_menu());
    if (steps & C) set_window_cursor(w, current().pointer_row.as_signed(), 0);
    if (steps & P) place_cursor(w);
    if (steps & D) viewrun::select_panel_directory(w);
}

// The memory figure is signed, so a machine with less than the 64 KB the program keeps gives a
// negative number and fails the test. program_main makes the same comparison to choose between the
// long and the short menu.
bool child_programs_allowed() { return extra_memory() > EXTRA_MEMORY_THRESHOLD; }

// A listing drawn back leaves the cursor in its window: it goes back to the current panel's
// pointer row, which may be in the other window.
void escape() {
    // Both results are stored before they are combined: writing the calls straight into the ||
    // would skip window 2 whenever window 1 had been restored.
    bool left = viewrun::restore_listing(1);
    bool right = viewrun::restore_listing(2);
    if (left || right) redraw(C | P);
}

// A panel without an entry list cannot become current. At start-up the right panel has entries 0,
// so the right arrow sets 2 and the next test sets 3 - 2 = 1 again. The listing and the redraw
// then apply to the panel finally chosen.
void switch_panel(int key) {
    set_current_panel(key == KEY_LEFT ? 1 : 2);
    if (current().entries == 0) set_current_panel(other_panel());
    viewrun::restore_listing(current_panel());
    redraw(C | P | D);
}

// Returns false for Quit.
bool run_menu_item(int item) {
    // The steps for an item that adds none of its own; an item code the switch does not know runs
    // nothing but still gets this redraw.
    unsigned steps = M | C | P;
    switch (item) {
        case prompts::item::COPY: fileops::copy_command(); break;
        case prompts::item::DELETE: fileops::delete_command(); break;
        case prompts::item::CLEARMARKS: panels::clear_marks(); break;
        case prompts::item::MOVE: fileops::move_command(); break;
        case prompts::item::BACKUP: fileops::backup_command(); break;
        case prompts::item::RENAME:
            panels::rename_entry();
            prompts::show_menu(main_menu());
            steps |= D;  // as key R: the panel's directory current again
            break;
        case prompts::item::VIEW: viewrun::view_file(); break;
        case prompts::item::SHELL: viewrun::run_shell(); break;
        case prompts::item::EDIT: viewrun::edit_entry(); break;
        case prompts::item::EXECUTE: viewrun::execute_entry(); break;
        // Leaves before the redraw, since the loop ends with this result.
        case prompts::item::QUIT: return false;
        default: break;
    }
    redraw(steps);
    return true;
}

// Tab, back-tab and Space move the menu selection; Enter runs the selected item.
bool default_handler(int key) {
    // A key that is neither a menu key nor Enter falls through both tests and is ignored, with
    // true to keep the loop going.
    if (key == KEY_TAB || key == KEY_BACK_TAB || key == KEY_SPACE) {
        prompts::move_menu_selection(key);
    } else if (key == KEY_ENTER) {
        // The selection is an index into the menu's bytes, and the byte found there is the item
        // code. With the long menu, selection 0 gives code 9.
        return run_menu_item(main_menu()[prompts::menu_selection()]);
    }
    return true;
}

using KeyAction = bool (*)(int key);

// Fits a command without parameters or result to what a table entry must return; the fixed true
// means that such a command cannot end the loop.
bool command(void (*run)(), unsigned steps) {
    run();
    redraw(steps);
    return true;
}

// Built once, at the first key, and constant from then on. The braces after t set every slot to
// null, and dispatch_key relies on that to recognise a key without an action.
const std::array<KeyAction, TABLE_LAST - TABLE_FIRST + 1>& dispatch_table() {
    static const auto table = [] {
        std::array<KeyAction, TABLE_LAST - TABLE_FIRST + 1> t{};
        // There is no range check here: a code must lie from TABLE_FIRST to TABLE_LAST. An 'A'
        // (65) would give index -1, outside the array.
        auto set = [&t](int code, KeyAction action) { t[static_cast<size_t>(code - TABLE_FIRST)] = action; };
        // Enters both cases of a letter, which lie 32 apart: 'Q' fills the slots for 81 and 113.
        auto letter = [&set](char upper, KeyAction action) {
            set(upper, action);
            set(upper + ('a' - 'A'), action);
        };
        set(KEY_ESC, [](int) { escape(); return true; });
        set(KEY_F1, [](int) { help::show_help(1); redraw(M | P | D); return true; });
        set(KEY_F2, [](int) { help::show_help(2); redraw(M | P | D); return true; });
        // The lambdas capture nothing, as conversion to a plain function pointer demands, so the
        // action learns which of the keys was pressed from its parameter and not from k.
        for (int k : {KEY_F3, KEY_F4})
            set(k, [](int key) { prompts::enter_subdirectory(key); redraw(M | P | D); return true; });
        for (int k : {KEY_F5, KEY_F6})
            set(k, [](int key) { prompts::open_panel_path(key); redraw(M | P | D); return true; });
        for (int k : {KEY_F7, KEY_F8, KEY_SHIFT_F7, KEY_SHIFT_F8})
            set(k, [](int key) { dirmodel::sort_panel(key); return true; });
        set(KEY_F9, [](int) { panels::toggle_mark(); return true; });
        set(KEY_F10, [](int) { return command(panels::make_directory, M | P | D); });
        for (int k : {KEY_HOME, KEY_UP, KEY_PGUP, KEY_END, KEY_DOWN, KEY_PGDN, KEY_CTRL_END, KEY_CTRL_HOME})
            set(k, [](int key) { panels::move_selection(key); return true; });
        for (int k : {KEY_LEFT, KEY_RIGHT}) set(k, [](int key) { switch_panel(key); return true; });
        for (int k : {KEY_SHIFT_F1, KEY_SHIFT_F2, KEY_SHIFT_F9, KEY_SHIFT_F10})
            set(k, [](int) { return command(help::repaint_screen, M | P); });
        // Counts through the codes, so Shift-F3 to Shift-F6 must stay consecutive in the key
        // codes.
        for (int k = KEY_SHIFT_F3; k <= KEY_SHIFT_F6; ++k)
            set(k, [](int key) { fileops::attribute_command(key); redraw(M | C | P); return true; });
        letter('B', [](int) { return command(fileops::backup_command, M | C | P); });
        letter('C', [](int) { return command(fileops::copy_command, M | C | P); });
        letter('D', [](int) { return command(fileops::delete_command, M | C | P); });
        letter('E', [](int) { viewrun::edit_entry(); return true; });
        letter('L', [](int) { return command(panels::clear_marks, M | C | P); });
        letter('M', [](int) { return command(fileops::move_command, M | C | P); });
        letter('Q', [](int) { return false; });
        // A new name on another drive selects that drive; the panel's directory is made
        // current again, so that the next relative path lies where the panel shows.
        letter('R', [](int) { return command(panels::rename_entry, M | C | P | D); });
        // With too little memory the key does nothing, not even a redraw, and the loop goes on.
        letter('S', [](int) {
            if (child_programs_allowed()) command(viewrun::run_shell, M | C | P);
            return true;
        });
        letter('V', [](int) { return command(viewrun::view_file, M | C | P); });
        letter('X', [](int) {
            if (child_programs_allowed()) command(viewrun::execute_entry, M | C | P);
            return true;
        });
        return t;
    }();
    return table;
}

}  // namespace

bool dispatch_key(int key) {
    // Two codes stand for Escape but only KEY_ESC is entered in the table, so the other is changed
    // before the lookup.
    if (key == KEY_ESCAPE) key = KEY_ESC;
    // The range test must come before the subtraction is used as an index. A 'b' (98) reaches slot
    // 32 and the same action as 'B'; an empty slot falls through to default_handler.
    if (key >= TABLE_FIRST && key <= TABLE_LAST) {
        if (KeyAction action = dispatch_table()[static_cast<size_t>(key - TABLE_FIRST)])
            return action(key);
    }
    return default_handler(key);
}

void main_loop() {
    // The body is empty because the condition does the work: read a key, run it, stop at the first
    // false.
    while (dispatch_key(read_key())) {
    }
}

}  // namespace core
