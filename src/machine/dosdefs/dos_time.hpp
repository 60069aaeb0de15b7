// DOS date and time words (the packed form directory entries and handles carry) of host times
// in local time, and back.
#pragma once
#include <cstdint>
#include <ctime>

namespace machine {

// DOS date and time words of a host time; before 1980 gives 1980-01-01 00:00, past 2107 the
// last time the words can hold.
void dos_date_time(const timespec& t, uint16_t& date, uint16_t& time);
// The host time of DOS date and time words.
timespec time_from_dos(uint16_t date, uint16_t time);

}  // namespace machine
