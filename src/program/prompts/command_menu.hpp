// The one-line command menu on the bottom row: the main menu and the small choice menus of
// View and the file commands. A menu is a NUL-terminated string of item numbers into the
// caption table.
#pragma once
#include <cstdint>

namespace prompts {

namespace item {
constexpr uint8_t COPY = 1, DELETE = 2, MARKED_ENTRIES = 3, CURRENT_ENTRY = 4, HIDE = 5,
                  UNHIDE = 6, MARK = 7, PROTECT = 8, CLEARMARKS = 9, MOVE = 10, UNPROTECT = 11,
                  BACKUP = 12, RENAME = 13, VIEW = 14, SHELL = 15, EDIT = 16, EXECUTE = 17,
                  QUIT = 18, HEX_DUMP = 19, TEXT_DUMP = 20, ALL = 21;
}
constexpr int COMMAND_NAME_COUNT = 22;

// Screen width the menu is spread over, and the most blanks one gap or the margin gets.
constexpr int MENU_WIDTH = 80;
constexpr int MENU_MAX_GAP = 14;

void fill_command_names();
// The caption of an item number; empty for 0 and numbers outside the table.
const char* command_name(int item);
// Lays out and draws list on the menu row, makes it the current menu, selects its first item.
void show_menu(const uint8_t* list);
// Rewrites the selected caption in attribute: 70h marks the selection, 7 removes the mark.
void highlight_item(int attribute);
// Tab and Space select the next item, back-tab the previous one, wrapping at both ends.
void move_menu_selection(int key);
// 0-based index of the selected item in the current menu.
int menu_selection();

}  // namespace prompts
