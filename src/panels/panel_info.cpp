#include "panels/panel_info.hpp"

namespace panels {

// Stand-in until status lines are built.
bool read_disk_info(int, DiskInfo&) { return false; }
void read_volume_label(int, char* buffer) { buffer[0] = 0; }
void refresh_panel_info() {}
void draw_status() {}
void clear_marks() {}

}  // namespace panels
