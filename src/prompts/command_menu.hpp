// The one-line command menu on the bottom row.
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

void fill_command_names();
const char* command_name(int item);
// list: NUL-terminated item numbers.
void show_menu(const uint8_t* list);
void highlight_item(int attribute);
void move_menu_selection(int key);
int menu_selection();

}  // namespace prompts
