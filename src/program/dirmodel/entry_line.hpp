// A listing row: one DirEntry as its fixed 35-character text.
#pragma once
#include <cstdint>

#include "program/dirmodel/dir_entry.hpp"

namespace panels {
struct DiskInfo;
}

namespace dirmodel {

constexpr int ENTRY_LINE_LENGTH = 35;

char* format_entry_line(const DirEntry& entry, char* out, const panels::DiskInfo& info);
char* format_size(uint16_t size_low, uint16_t size_high, char* buffer, int width,
                  const panels::DiskInfo& info);

// The bytes a file of `size` occupies: rounded up to whole clusters, without wrapping.
uint64_t occupied_bytes(uint32_t size, const panels::DiskInfo& info);
// A kilobyte figure in width - 1 columns and a unit letter: K while the number fits, else M
// and then G, rounded up.
char* format_figure(uint64_t kilobytes, char* buffer, int width);

}  // namespace dirmodel
