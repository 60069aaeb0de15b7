#include "platform/file_handles.hpp"

namespace platform {

// Stand-in until the file handles are built.
int file_open(const char*, int) { return FILE_ERROR; }
int file_create(const char*, int) { return FILE_ERROR; }
int file_read(int, char*, int) { return FILE_ERROR; }
int file_write(int, const char*, int) { return FILE_ERROR; }
void file_close(int) {}

}  // namespace platform
