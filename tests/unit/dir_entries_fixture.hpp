// Entry lists and panels built directly in the pool, for unit tests of the listing units.
#pragma once
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "program/core/panel.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "program/panels/panel_info.hpp"
#include "program/platform/memory_pool.hpp"
#include "program/platform/static_data.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"
#include "support/data_segment_fixture.hpp"

namespace testing_support {

struct EntryFields {
    std::string name;  // base name; "." and ".." for the dot directories
    std::string extension;
    uint32_t size = 0;
    uint8_t attributes = dirmodel::ATTR_ARCHIVE;
    uint16_t date = 0;
    uint16_t time = 0;
    uint16_t colour = dirmodel::PLAIN_COLOUR;
};

inline EntryFields dir_fields(const std::string& name) {
    EntryFields s;
    s.name = name;
    s.attributes = dirmodel::ATTR_DIRECTORY;
    return s;
}

inline constexpr uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
}
inline constexpr uint16_t dos_time(int hour, int minute, int second = 0) {
    return static_cast<uint16_t>(hour * 2048 + minute * 32 + second / 2);
}

inline dirmodel::DirEntry make_entry(const EntryFields& s) {
    dirmodel::DirEntry e{};
    e.attributes = s.attributes;
    e.time = s.time;
    e.date = s.date;
    e.size_low = static_cast<uint16_t>(s.size);
    e.size_high = static_cast<uint16_t>(s.size >> 16);
    std::strncpy(e.name, s.name.c_str(), sizeof e.name - 1);
    std::strncpy(e.extension, s.extension.c_str(), sizeof e.extension - 1);
    e.colour = s.colour;
    return e;
}

// A full-size entry list holding one pool record for each of the fields given, in order.
inline platform::Near make_list(const std::vector<EntryFields>& entries) {
    platform::Near list = platform::pool_alloc(dirmodel::ENTRY_LIST_BYTES);
    int i = 1;
    for (const EntryFields& s : entries) {
        platform::Near record = platform::pool_alloc(dirmodel::DIR_ENTRY_BYTES);
        platform::at<dirmodel::DirEntry>(record) = make_entry(s);
        dirmodel::slot(list, i++) = record;
    }
    dirmodel::slot(list, i) = 0;
    dirmodel::slot(list, i + 1) = 0;
    return list;
}

// The list as "NAME.EXT" texts (just NAME for an empty extension), in slot order.
inline std::vector<std::string> list_names(platform::Near list) {
    std::vector<std::string> out;
    for (int i = 1; dirmodel::slot(list, i) != 0; ++i) {
        const dirmodel::DirEntry& e = dirmodel::entry_at(list, i);
        std::string n = e.name;
        if (e.extension[0]) n += std::string(".") + e.extension;
        out.push_back(n);
    }
    return out;
}

// A DS fixture with both panel windows framed and titled, panel records and disk info as
// start-up leaves them, and panel 1 current on drive C.
struct PanelFixture : DataSegmentFixture {
    explicit PanelFixture(uint16_t cluster_bytes = 2048, const std::string& script = "")
        : DataSegmentFixture(script) {
        platform::StaticData& s = platform::statics();
        for (int w = 1; w <= 4; ++w) {
            s.panels[w] = platform::pool_alloc(core::PANEL_REQUEST);
            std::memset(platform::bytes_at(s.panels[w], core::PANEL_REQUEST), 0, core::PANEL_REQUEST);
        }
        for (int w = 1; w <= 2; ++w) {
            platform::Near info = platform::pool_alloc(panels::DISK_INFO_BYTES);
            platform::at<panels::DiskInfo>(info) = panels::DiskInfo{100, 50, cluster_bytes, 0};
            core::panel(w).drive_info = info;
            core::panel(w).drive = 0xFFFF;
            core::panel(w).current = 1;
        }
        core::panel(1).drive = 'C';
        screen::init_windows();
        screen::define_window(screen::WINDOW_LEFT, screen::ATTR_NORMAL, 0, 0, 22, 38);
        screen::define_window(screen::WINDOW_RIGHT, screen::ATTR_NORMAL, 0, 41, 22, 79);
        core::set_current_panel(1);
        core::panel(1).last_row = static_cast<uint16_t>(screen::draw_title(screen::WINDOW_LEFT, "C:", 0x70));
        core::panel(2).last_row = static_cast<uint16_t>(screen::draw_title(screen::WINDOW_RIGHT, "C:", 0x70));
    }

    panels::DiskInfo& info(int w = 1) { return platform::at<panels::DiskInfo>(core::panel(w).drive_info); }

    // Text of the screen row, columns from..to inclusive.
    std::string screen_text(int row, int from = 0, int to = 79) const {
        std::string out;
        for (int c = from; c <= to; ++c) out += static_cast<char>(m.video.at(row, c).code);
        return out;
    }
    uint8_t screen_attr(int row, int col) const { return m.video.at(row, col).attribute; }
};

}  // namespace testing_support
