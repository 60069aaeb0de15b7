#include "machine/dosdefs/dos_time.hpp"

#include <optional>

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
    date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

namespace {

constexpr int64_t DAY_SECONDS = 86400;

int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1 to 12).
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    int64_t era = floor_div(year, 400);
    int64_t year_of_era = year - era * 400;
    int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    return era * 146097 + year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year - 719468;
}

// The zone's offset from UTC at an instant; nothing when the host cannot convert it.
std::optional<long> offset_at(int64_t t) {
    std::tm tm{};
    time_t seconds = static_cast<time_t>(t);
    if (!::localtime_r(&seconds, &tm)) return std::nullopt;
    return tm.tm_gmtoff;
}

// What mktime gives for the local time, for the rare times its rules decide: a local time
// that a change of offset skipped or shows twice.
timespec by_mktime(uint16_t date, uint16_t time) {
    std::tm tm{};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_isdst = -1;
    return timespec{::mktime(&tm), 0};
}

}  // namespace

// mktime reads the host's zone file again at every call; localtime_r keeps the zone it read
// first. A local time is the instant local - offset whose own offset is that offset: with
// the offset the same a day either side (no zone changes its offset more often), that one;
// else every offset around is tried, and a time with no single instant goes to mktime.
// Fields out of range carry over, as mktime's do.
timespec time_from_dos(uint16_t date, uint16_t time) {
    int64_t year = 1980 + (date >> 9), month0 = ((date >> 5) & 0x0F) - 1;
    year += floor_div(month0, 12);
    month0 -= floor_div(month0, 12) * 12;
    int64_t local = (days_from_civil(year, month0 + 1, 1) + (date & 0x1F) - 1) * DAY_SECONDS + (time >> 11) * 3600 +
                    ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
    std::optional<long> at = offset_at(local), before = offset_at(local - DAY_SECONDS),
                        after = offset_at(local + DAY_SECONDS);
    if (!at || !before || !after) return by_mktime(date, time);
    if (*before == *at && *after == *at && offset_at(local - *at) == at) return timespec{local - *at, 0};
    std::optional<long> candidates[] = {at, before, after, offset_at(local - *at)};
    int found = 0;
    int64_t instant = 0;
    for (const std::optional<long>& offset : candidates) {
        if (!offset || offset_at(local - *offset) != offset || (found && local - *offset == instant)) continue;
        instant = local - *offset;
        ++found;
    }
    if (found != 1) return by_mktime(date, time);
    return timespec{static_cast<time_t>(instant), 0};
}

}  // namespace machine
