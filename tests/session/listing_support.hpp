// Helpers for session tests of the directory listing: host files with set dates, and the rows,
// pointer and status line of a panel in a snapshot.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/console/headless_console.hpp"
#include "machine/dosdefs/cp437.hpp"
#include "support/session.hpp"

namespace listing {

constexpr int LIST_TOP = 2;     // screen row of list row 0
constexpr int LIST_ROWS = 20;   // rows of a panel with a one-row title
constexpr int STATUS_ROW = 22;

// Host dates are read in local time: the tests fix it to UTC.
inline void use_utc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

inline void set_mtime(const std::filesystem::path& p, int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = timegm(&t);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The hidden, system and archive bits as the host keeps them.
inline bool set_dos_attributes(const std::filesystem::path& p, const char* hex) {
    return setxattr(p.c_str(), "user.DOSATTRIB", hex, std::char_traits<char>::length(hex), 0) == 0;
}

// Glyphs of cells [col, col + count) of a row, as UTF-8.
inline std::string cells(const machine::Snapshot& s, int row, int col, int count) {
    return testing_support::row_slice(s, row, col, count);
}

inline int panel_left(int window) { return window == 1 ? 0 : 41; }

// The 35-character entry line on list row r of a panel window.
inline std::string entry_row(const machine::Snapshot& s, int r, int window = 1) {
    return cells(s, LIST_TOP + r, panel_left(window) + 3, 35);
}

inline uint8_t entry_attr(const machine::Snapshot& s, int r, int window = 1) {
    return s.attributes.at(static_cast<size_t>(LIST_TOP + r)).at(static_cast<size_t>(panel_left(window) + 3));
}

// The list row holding the selection pointer, or -1.
inline int pointer_row(const machine::Snapshot& s, int window = 1) {
    int found = -1;
    for (int r = 0; r < LIST_ROWS; ++r)
        if (cells(s, LIST_TOP + r, panel_left(window) + 2, 1) != " ") found = found == -1 ? r : -2;
    return found;
}

// The name column of each listed row ("NAME.EXT", or NAME), blank rows left out.
inline std::vector<std::string> listed_names(const machine::Snapshot& s, int window = 1) {
    std::vector<std::string> out;
    for (int r = 0; r < LIST_ROWS; ++r) {
        std::string row = entry_row(s, r, window);
        std::string name = row.substr(0, 9), ext = row.substr(9, 4);
        name.erase(name.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        if (name.empty()) continue;
        out.push_back(ext.empty() ? name : name + "." + ext);
    }
    return out;
}

inline std::string status_line(const machine::Snapshot& s, int window = 1) {
    return cells(s, STATUS_ROW, panel_left(window) + 1, 37);
}

}  // namespace listing
