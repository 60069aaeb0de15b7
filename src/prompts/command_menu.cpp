#include "prompts/command_menu.hpp"

namespace prompts {

// Stand-in until the menu is built.
void fill_command_names() {}
const char* command_name(int) { return ""; }
void show_menu(const uint8_t*) {}
void highlight_item(int) {}
void move_menu_selection(int) {}
int menu_selection() { return 0; }

}  // namespace prompts
