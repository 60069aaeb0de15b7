// The file commands the main loop reaches: Copy, Move, Backup, Delete and the attribute keys.
#pragma once

namespace fileops {

void copy_command();
void move_command();
void backup_command();
void delete_command();
void attribute_command(int key);

}  // namespace fileops
