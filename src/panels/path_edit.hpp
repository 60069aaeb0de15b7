// Make directory (F10) and Rename.
#pragma once

namespace panels {

void make_directory();
void rename_entry();

}  // namespace panels
