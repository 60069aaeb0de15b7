#include "dirmodel/fs_primitives.hpp"

namespace dirmodel {

// Stand-in until the primitives are built.
bool set_file_attributes(const char*, uint16_t) { return false; }
bool set_file_time(int, uint16_t, uint16_t) { return false; }
bool delete_file(const char*) { return false; }
bool remove_directory(const char*) { return false; }
bool is_read_only(const char*) { return false; }

}  // namespace dirmodel
