// A listing row: one DirEntry as its fixed 35-character text.
#pragma once
#include <cstdint>

#include "dirmodel/dir_entry.hpp"

namespace panels {
struct DiskInfo;
}

namespace dirmodel {

constexpr int ENTRY_LINE_LENGTH = 35;

char* format_entry_line(const DirEntry& entry, char* out, const panels::DiskInfo& info);
char* format_size(uint16_t size_low, uint16_t size_high, char* buffer, int width,
                  const panels::DiskInfo& info);

}  // namespace dirmodel
