/*
 * Converts between host timestamps and packed DOS date and time words, both read as the host's
 * local time; years outside 1980 to 2107 are clamped to the nearer end when packing.
 */
#include "machine/dos/dos_time.hpp"

namespace machine {

void dos_date_time(const timespec& t, uint16_t& date, uint16_t& time) {
    std::tm tm{};
    time_t seconds = t.tv_sec;
    if (!::localtime_r(&seconds, &tm) || tm.tm_year < 80) {
        date = (1 << 5) | 1;
        time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    // Seconds are halved, so an odd one is lost: 13:45:31 packs as 13, 45, 15 and unpacks as
    // 13:45:30.
    date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

timespec time_from_dos(uint16_t date, uint16_t time) {
    std::tm tm{};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    // Leaves it to mktime whether daylight saving holds at that local time.
    tm.tm_isdst = -1;
    return timespec{::mktime(&tm), 0};
}

}  // namespace machine
