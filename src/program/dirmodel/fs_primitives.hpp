// The file-system primitives the file commands use, each one or two DOS calls.
#pragma once
#include <cstdint>

namespace dirmodel {

bool set_file_attributes(const char* path, uint16_t attributes);
// The attribute byte DOS gives for the file now, or listed (the byte read with the listing)
// when DOS cannot give one (the file has gone): other programs change files between listings.
uint8_t file_attributes_now(const char* path, uint8_t listed);
bool set_file_time(int handle, uint16_t date, uint16_t time);
bool delete_file(const char* path);
bool remove_directory(const char* path);
bool is_read_only(const char* path);

}  // namespace dirmodel
