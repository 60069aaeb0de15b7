// The HP terminal's enter and leave sequences, which the program sends with its /H switch; the
// host entry hands them to the console, which sends the second however the run ends.
#pragma once
#include <string_view>

namespace viewrun {

inline constexpr std::string_view TERMINAL_START_SEQUENCE = "\x1B&k1\\\x1B*dK\x1B[11m\x1B[2h";
inline constexpr std::string_view TERMINAL_END_SEQUENCE = "\x1B&k0\\\x1B*dL\x1B[10m\x1B[2l";

}  // namespace viewrun
