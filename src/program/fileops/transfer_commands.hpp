// Copy, Move and Backup: files of the current panel sent to the other panel's directory or
// to a typed path.
#pragma once

namespace fileops {

void copy_command();
void move_command();
void backup_command();

}  // namespace fileops
