// What a panel shows on its frame: the volume label, the status line, and the marks.
#pragma once
#include <cstdint>

#include "platform/data_segment.hpp"

namespace panels {

using platform::Word;

struct DiskInfo {
    Word total_clusters;
    Word free_clusters;
    Word cluster_bytes;
    Word spare;
};
static_assert(sizeof(DiskInfo) == 8);

constexpr uint16_t DISK_INFO_BYTES = 8;

bool read_disk_info(int drive_letter, DiskInfo& info);
void read_volume_label(int drive_letter, char* buffer);
void refresh_panel_info();
void draw_status();
void clear_marks();

}  // namespace panels
