// File handles over the DOS handle services; FILE_ERROR stands for any failure.
#pragma once
#include <cstdint>

namespace platform {

constexpr int FILE_ERROR = -2;

int file_open(const char* path, int mode = 0);
int file_create(const char* path, int attributes = 0);
int file_read(int handle, char* buffer, int count = 512);
int file_write(int handle, const char* buffer, int count);
// 0, or FILE_ERROR when the host could not finish the file (callers that only read ignore it).
int file_close(int handle);

}  // namespace platform
