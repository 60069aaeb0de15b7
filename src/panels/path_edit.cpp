#include "panels/path_edit.hpp"

namespace panels {

// These come with line input and path validation; until then the keys do nothing and no
// typed path is taken.
bool change_path(char*, int) { return false; }
void make_directory() {}
void rename_entry() {}

}  // namespace panels
