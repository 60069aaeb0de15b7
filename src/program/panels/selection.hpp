// The selection pointer, page drawing and movement through a panel's list.
#pragma once

#include "program/dirmodel/dir_entry.hpp"

namespace panels {

void draw_entry_row(int row, const dirmodel::DirEntry& entry);
void show_pointer(int row);
void hide_pointer(int row);
void draw_page(dirmodel::Near list, int index, int row = 0);
void move_selection(int key);
void toggle_mark();
void free_entry_list(dirmodel::Near list);

}  // namespace panels
