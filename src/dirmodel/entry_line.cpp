#include "dirmodel/entry_line.hpp"

#include "panels/panel_info.hpp"

namespace dirmodel {

// Stand-in until entry lines are built.
char* format_entry_line(const DirEntry&, char* out, const panels::DiskInfo&) {
    out[0] = 0;
    return out;
}

char* format_size(uint16_t, uint16_t, char* buffer, int, const panels::DiskInfo&) {
    buffer[0] = 0;
    return buffer;
}

}  // namespace dirmodel
