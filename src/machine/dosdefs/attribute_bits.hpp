// The attribute bits of a DOS directory entry, as find, the attribute functions and the
// on-disk entries of an image carry them.
#pragma once
#include <cstdint>

namespace machine::attr {

constexpr uint8_t READ_ONLY = 0x01;
constexpr uint8_t HIDDEN = 0x02;
constexpr uint8_t SYSTEM = 0x04;
constexpr uint8_t LABEL = 0x08;
constexpr uint8_t DIRECTORY = 0x10;
constexpr uint8_t ARCHIVE = 0x20;

}  // namespace machine::attr
