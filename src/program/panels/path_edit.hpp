// Path validation, make directory (F10) and Rename.
#pragma once

namespace panels {

// Checks a typed path (70-byte buffer) for panel 1 or 2 and turns it into the canonical panel
// form in place: true when valid and not the other panel's path, false after a message.
bool change_path(char* path, int panel);
void make_directory();
void rename_entry();

}  // namespace panels
