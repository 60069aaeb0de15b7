// The file-system primitives the file commands use, each one or two DOS calls.
#pragma once
#include <cstdint>

namespace dirmodel {

bool set_file_attributes(const char* path, uint16_t attributes);
bool set_file_time(int handle, uint16_t date, uint16_t time);
bool delete_file(const char* path);
bool remove_directory(const char* path);
bool is_read_only(const char* path);

}  // namespace dirmodel
