/*
 * Builds a listing row from left to right, padding after the name, extension and size so that the
 * date, time and attribute letters fall in fixed columns. A size passes through three steps:
 * occupied_bytes rounds it to clusters, format_size turns it into kilobytes, and format_figure
 * picks the unit letter.
 */
#include "program/dirmodel/entry_line.hpp"

#include "program/panels/panel_info.hpp"
#include "program/platform/strings.hpp"

namespace dirmodel {

using platform::format_int;
using platform::string_append;
using platform::string_length;

namespace {

// Columns count from 0: name from 0, extension from 9, size from 13, date 20 to 25, hour 27, colon
// 29, minutes 30, attribute letters 32 to 34.
constexpr int NAME_END = 9;
constexpr int EXTENSION_END = 13;
constexpr int SIZE_END = 20;
constexpr int DATE_START = 20;
constexpr int DATE_END = 26;
constexpr int MINUTE_TENS = 30;


// n right-aligned in width columns as format_int writes a non-negative value, without its
// 16-bit limit.
void format_unsigned(uint64_t n, char* buffer, int width) {
    buffer[width] = 0;
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    // Stops before the last digit, so that zero still shows as 0.
    for (int i = 0; i <= width - 2 && buffer[i] == '0'; ++i) buffer[i] = ' ';
}

}  // namespace

uint64_t occupied_bytes(uint32_t size, const panels::DiskInfo& info) {
    // The low bits of (c - 1) are cleared from the low word only, as with 16-bit masks; for
    // the power-of-two cluster sizes DOS reports that is a round-up to whole clusters.
    uint16_t low_mask = panels::cluster_low_mask(info);
    // With a low mask of 2047, a size of 5000 gives 7047 and then 6144, three 2K clusters.
    uint64_t sum = static_cast<uint64_t>(size) + low_mask;
    return sum & ~static_cast<uint64_t>(low_mask);
}

char* format_figure(uint64_t kilobytes, char* buffer, int width) {
    static constexpr char UNITS[] = "KMGT";
    uint64_t limit = 1;
    for (int i = 0; i < width - 1; ++i) limit *= 10;
    uint64_t value = kilobytes;
    int unit = 0;
    // At width 6 the limit is 100000: 99999 stays as K, while 100000 becomes 98M. The NUL after
    // the last letter ends the search, so T is kept however large the value.
    while (value >= limit && UNITS[unit + 1] != 0) {
        value = (value + 1023) / 1024;
        ++unit;
    }
    format_unsigned(value, buffer, width - 1);
    buffer[width - 1] = UNITS[unit];
    buffer[width] = 0;
    return buffer;
}

char* format_size(uint16_t size_low, uint16_t size_high, char* buffer, int width,
                  const panels::DiskInfo& info) {
    uint32_t size = static_cast<uint32_t>(size_low) | (static_cast<uint32_t>(size_high) << 16);
    uint64_t rounded = occupied_bytes(size, info);
    uint64_t kilobytes = rounded >> 10;
    // Clusters smaller than 1K can leave a partial kilobyte: it counts as a whole one.
    if (info.cluster_bytes < 1024 && (rounded & 0x3FF) != 0) ++kilobytes;
    return format_figure(kilobytes, buffer, width);
}

char* format_entry_line(const DirEntry& entry, char* out, const panels::DiskInfo& info) {
    char number[8];
    out[0] = 0;
    string_append(out, entry.name);
    platform::string_pad(out, NAME_END);
    string_append(out, entry.extension);
    platform::string_pad(out, EXTENSION_END);
    if (is_directory(entry)) string_append(out, "<DIR>");
    else string_append(out, format_size(entry.size_low, entry.size_high, number, 6, info));
    platform::string_pad(out, SIZE_END);

    uint16_t date = entry.date, time = entry.time;
    // A DOS date packs the day in the low 5 bits, the month in the next 4 and the years since 1980
    // above them. For example, 5223 is month 3, day 7, year 90, and reads 030790 once the blanks
    // are filled.
    string_append(out, format_int(static_cast<int16_t>((date % 512) / 32), number, 2));
    string_append(out, format_int(static_cast<int16_t>(date % 32), number, 2));
    string_append(out, format_int(static_cast<int16_t>(date / 512 + 80), number, 2));
    for (int i = DATE_START; i < DATE_END; ++i)
        if (out[i] == ' ') out[i] = '0';

    // The hour is the top 5 bits and the minutes the next 6; seconds are not shown. 18592 gives
    // 9:05, where only the minutes get a leading zero.
    string_append(out, " ", format_int(static_cast<int16_t>(time / 2048), number, 2), ":");
    string_append(out, format_int(static_cast<int16_t>((time % 2048) / 32), number, 2));
    if (out[MINUTE_TENS] == ' ') out[MINUTE_TENS] = '0';

    string_append(out, (entry.attributes & ATTR_SYSTEM) ? "S" : " ",
                  (entry.attributes & ATTR_HIDDEN) ? "H" : " ",
                  (entry.attributes & ATTR_READ_ONLY) ? "R" : " ");
    return out;
}

}  // namespace dirmodel
