// DOS date and time words to host times: the same instant mktime gives, in zones with and
// without summer time (whole and half hours, east and west), around their changes of offset
// and for words whose fields are out of range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "machine/dosdefs/dos_time.hpp"

namespace {

// Sets TZ for the test's life and puts the previous value back.
struct ZoneScope {
    std::optional<std::string> saved;
    explicit ZoneScope(const char* zone) {
        if (const char* tz = std::getenv("TZ")) saved = tz;
        set(zone);
    }
    ~ZoneScope() {
        if (saved) set(saved->c_str());
        else {
            ::unsetenv("TZ");
            ::tzset();
        }
    }
    static void set(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
};

time_t by_mktime(uint16_t date, uint16_t time) {
    std::tm tm{};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_isdst = -1;
    return ::mktime(&tm);
}

TEST(DosTime, WordsGiveTheInstantMktimeGives) {
    const char* zones[] = {
        "UTC0",
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "EST5EDT,M3.2.0,M11.1.0",
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",  // half an hour of summer time, south
    };
    // Months 0 and 13 to 15 carry into the years either side; 3, 4, 10 and 11 hold the changes.
    const int months[] = {0, 3, 4, 10, 11, 13, 15};
    const int years[] = {0, 44, 127};  // 1980, 2024, 2107
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        ZoneScope scope(zone);
        int differ = 0;
        for (int year : years)
            for (int month : months)
                for (int day = 0; day < 32; ++day)
                    for (int hour = 0; hour < 32; ++hour)
                        for (int minute : {0, 30, 63}) {
                            auto date = static_cast<uint16_t>((year << 9) | (month << 5) | day);
                            auto time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (minute & 0x1F));
                            timespec got = machine::time_from_dos(date, time);
                            time_t want = by_mktime(date, time);
                            if (got.tv_sec != want && ++differ <= 3)
                                ADD_FAILURE() << std::hex << "date " << date << " time " << time << std::dec << ": "
                                              << got.tv_sec << " against " << want;
                            EXPECT_EQ(got.tv_nsec, 0);
                        }
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace
