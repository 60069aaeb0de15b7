// The panel records and the program-wide state they belong with.
#pragma once
#include <cstdint>

#include "program/platform/data_segment.hpp"
#include "program/platform/static_data.hpp"

namespace core {

using platform::Near;
using platform::Word;

constexpr uint16_t CONTENT_LIST = 0;
constexpr uint16_t CONTENT_HELP = 1;
constexpr uint16_t CONTENT_NOTICE = 2;

// One record per panel window, nine words in this order.
struct Panel {
    Word pointer_row;  // signed
    Word entries;      // EntryList reference, 0 = none
    Word current;      // signed, 1-based
    Word path;         // 70-byte path buffer reference, 0 = none
    Word content;
    Word drive_info;   // DiskInfo reference
    Word drive;        // signed letter code, -1 = never shown a directory
    Word last_row;     // signed
    Word dir_size_k;
};
static_assert(sizeof(Panel) == 18);

// Start-up asks the pool for this much per panel record.
constexpr uint16_t PANEL_REQUEST = 20;
constexpr uint16_t PATH_BUFFER_SIZE = 70;
constexpr uint16_t EDITOR_PATH_SIZE = 70;

// panels[w]: the record of window w (1 to 4).
Panel& panel(int w);
inline bool panel_exists(int w) { return platform::statics().panels[w] != 0; }

inline int current_panel() { return platform::statics().current_panel.as_signed(); }
inline void set_current_panel(int w) { platform::statics().current_panel = static_cast<uint16_t>(w); }
inline Panel& current() { return panel(current_panel()); }
inline int other_panel() { return 3 - current_panel(); }

inline bool colour_display() { return platform::truth(platform::statics().colour_display); }
inline bool hp_terminal() { return platform::truth(platform::statics().hp_terminal); }
inline int16_t extra_memory() { return platform::statics().extra_memory.as_signed(); }
inline uint8_t* main_menu() { return platform::statics().main_menu; }
inline char* title_text() { return platform::text_at(platform::statics().title_text, platform::TITLE_TEXT_SIZE); }
inline char* editor_path() { return platform::text_at(platform::statics().editor_path, EDITOR_PATH_SIZE); }
inline int start_drive() { return platform::statics().start_drive; }
inline char* panel_path(const Panel& p) { return platform::text_at(p.path, PATH_BUFFER_SIZE); }

}  // namespace core
