#include "fileops/file_commands.hpp"

namespace fileops {

// The file commands come with the copy engine; until then the keys do nothing.
void copy_command() {}
void move_command() {}
void backup_command() {}
void delete_command() {}
void attribute_command(int) {}

}  // namespace fileops
