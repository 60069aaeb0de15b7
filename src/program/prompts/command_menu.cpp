/*
 * Turns a list of item numbers into one line of captions and moves a highlight along it. show_menu
 * keeps the line, each caption's column, the items and the selection in the static data;
 * highlight_item and move_menu_selection work only from that stored state, so a menu has to be
 * shown before either is called. fill_command_names must run earlier still, because until then
 * every caption is empty.
 */
#include "program/prompts/command_menu.hpp"

#include <array>

#include "program/platform/static_data.hpp"
#include "program/platform/strings.hpp"
#include "program/screen/key_codes.hpp"
#include "program/screen/window.hpp"

namespace prompts {

using namespace platform;

namespace {

constexpr std::array<const char*, COMMAND_NAME_COUNT> CAPTIONS = {
    nullptr,       "Copy",     "Delete",    "Marked entries", "Current entry", "Hide",
    "Un_hide",     "Mark",     "Protect",   "cLearmarks",     "Move",          "Un_protect",
    "Backup",      "Rename",   "View",      "Shell",          "Edit",          "eXecute",
    "Quit",        "Hex Dump", "Text Dump", "All"};

// The caption table; start-up fills it, so every run starts from the same table.
std::array<const char*, COMMAND_NAME_COUNT> command_names{};

int item_count(const uint8_t* list) {
    int n = 0;
    while (list[n]) ++n;
    return n;
}

// Appends count blanks (at most MENU_MAX_GAP), never past the end of the line buffer.
void append_blanks(char* line, int count) {
    if (count > MENU_MAX_GAP) count = MENU_MAX_GAP;
    int n = string_length(line);
    // A zero or negative count appends nothing, which covers captions that together are wider than
    // the screen.
    for (; count > 0 && n < MENU_LINE_SIZE - 1; --count) line[n++] = ' ';
    line[n] = 0;
}

void append_caption(char* line, const char* caption) {
    int n = string_length(line);
    while (*caption && n < MENU_LINE_SIZE - 1) line[n++] = *caption++;
    line[n] = 0;
}

}  // namespace

void fill_command_names() { command_names = CAPTIONS; }

const char* command_name(int number) {
    // The null test also covers calls made before the table is filled.
    if (number <= 0 || number >= COMMAND_NAME_COUNT || !command_names[static_cast<size_t>(number)])
        return "";
    return command_names[static_cast<size_t>(number)];
}

void show_menu(const uint8_t* list) {
    StaticData& s = statics();
    int n = item_count(list);
    // One slot stays free for the terminating 0 stored in menu_items below.
    if (n >= MENU_MAX_ITEMS) n = MENU_MAX_ITEMS - 1;
    int total = 0;
    for (int i = 0; i < n; ++i) total += string_length(command_name(list[i]));

    // Signed 16-bit arithmetic; C++ division truncates toward zero as the PC's does.
    auto free_cols = static_cast<int16_t>(MENU_WIDTH - total);
    // Five captions totalling 30 characters leave 50 columns, and 50 / 4 gives a gap of 12. A
    // single item has no gap, and the test avoids dividing by zero.
    auto gap = static_cast<int16_t>(n > 1 ? free_cols / (n - 1) : 0);
    auto margin = static_cast<int16_t>((free_cols - (gap * n - 1)) / 2);

    char* line = s.menu_line;
    line[0] = 0;
    if (margin > 0 && margin < 40) append_blanks(line, margin);
    for (int i = 0; i < n; ++i) {
        // The column is taken before the caption is appended, so highlight_item can later rewrite
        // the caption exactly in place.
        s.menu_columns[i] = static_cast<uint16_t>(string_length(line));
        append_caption(line, command_name(list[i]));
        append_blanks(line, gap);
    }

    screen::save_cursor();
    screen::scroll_up(screen::WINDOW_MESSAGE, 0);
    screen::set_window_cursor(screen::WINDOW_MESSAGE, 1, 0);
    screen::write_text(screen::WINDOW_MESSAGE, line);
    screen::restore_cursor();

    // The items are copied so that later key presses don't depend on the caller's list.
    for (int i = 0; i < n; ++i) s.menu_items[i] = list[i];
    s.menu_items[n] = 0;
    // Selection, items and columns must all be stored before highlight_item, which reads all
    // three.
    s.menu_selection = 0;
    highlight_item(screen::ATTR_REVERSE);
}

void highlight_item(int attribute) {
    StaticData& s = statics();
    int selected = menu_selection();
    screen::save_cursor();
    screen::set_window_cursor(screen::WINDOW_MESSAGE, 1, s.menu_columns[selected].as_signed());
    screen::write_text(screen::WINDOW_MESSAGE, command_name(s.menu_items[selected]), attribute);
    screen::restore_cursor();
}

void move_menu_selection(int key) {
    StaticData& s = statics();
    // The mark has to come off before the selection changes, since highlight_item redraws
    // whichever item is stored as selected.
    highlight_item(screen::ATTR_NORMAL);
    int selected = menu_selection();
    if (key == screen::KEY_TAB || key == screen::KEY_SPACE) ++selected;
    else if (key == screen::KEY_BACK_TAB) --selected;
    int n = item_count(s.menu_items);
    // With three items, -1 wraps to 2 and 3 wraps to 0. A key that is neither forward nor back
    // redraws the same item.
    if (selected < 0) selected = n - 1;
    if (selected >= n) selected = 0;
    s.menu_selection = static_cast<uint16_t>(selected);
    highlight_item(screen::ATTR_REVERSE);
}

int menu_selection() { return statics().menu_selection.as_signed(); }

}  // namespace prompts
