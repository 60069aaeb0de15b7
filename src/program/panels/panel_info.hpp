// What a panel shows on its frame: the volume label, the status line, and the marks.
#pragma once
#include <cstdint>

#include "program/platform/data_segment.hpp"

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

// The low bits of a cluster size less one, as a 16-bit mask: what rounding to whole clusters
// adds and clears. The program computes it in 16 bits, so a 64K cluster wraps as it does on DOS.
inline uint16_t cluster_low_mask(const DiskInfo& info) { return static_cast<uint16_t>(info.cluster_bytes - 1); }

bool read_disk_info(int drive_letter, DiskInfo& info);
void read_volume_label(int drive_letter, char* buffer);
void refresh_panel_info();
void draw_status();
void clear_marks();

// The three kilobyte figures of a status line, computed without wrapping.
struct StatusFigures {
    uint64_t dir_size_k;
    uint64_t space_left_k;
    uint64_t marked_k;
};
StatusFigures compute_figures(platform::Near list, const DiskInfo& info);
// The 37-character status text: the disk-left form while marked_k is 0, else the marked form.
char* status_text(char* out, uint64_t dir_size_k, uint64_t space_left_k, uint64_t marked_k);

}  // namespace panels
