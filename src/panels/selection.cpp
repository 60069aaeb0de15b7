#include "panels/selection.hpp"

namespace panels {

// Stand-in until page drawing is built.
void draw_entry_row(int, const dirmodel::DirEntry&) {}
void show_pointer(int) {}
void hide_pointer(int) {}
void draw_page(dirmodel::Near, int, int) {}
void move_selection(int) {}
void toggle_mark() {}
void free_entry_list(dirmodel::Near) {}

}  // namespace panels
