// The steps the file commands share: the scope menu, the destination prompts, the rename of
// one file and the reload of a panel after its directory changed.
#pragma once

#include "program/core/panel.hpp"
#include "program/dirmodel/dir_entry.hpp"

namespace fileops {

// Scope codes are the scope menu's item numbers; SCOPE_CANCELLED stands for Esc.
constexpr int SCOPE_CANCELLED = 0;
constexpr int SCOPE_MARKED = 3;
constexpr int SCOPE_CURRENT = 4;
constexpr int SCOPE_ALL = 21;

constexpr int DESTINATION_SIZE = 70;

// Shows the scope menu for the panel and reads keys until one decides.
int choose_scope(const core::Panel& panel);
// "Destination path? " until the path is accepted for the other panel: true with the
// canonical path in buffer (70 bytes), false on Esc.
bool ask_destination(char* buffer);
// As ask_destination, with the source's drive put in front of a path typed without one.
bool ask_move_destination(char* buffer, const char* source);
// DOS rename of two full file names on one drive; false after "... already exists ".
bool rename_file(const char* old_name, const char* new_name);
// Reads the panel's directory again and redraws its frame lines and, when listed, its page.
void reload_panel(int panel);

// The entry on the current panel's pointer, or null on an empty slot (an empty list, or the
// row below the list after its last entry was deleted).
dirmodel::DirEntry* current_entry();

}  // namespace fileops
