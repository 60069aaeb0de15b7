// DOS error codes, as every part of the machine returns them (0 is success), and the one
// mapping from a host errno to one of them.
#pragma once
#include <cstdint>

namespace machine {

namespace dos_error {
constexpr uint16_t INVALID_FUNCTION = 0x01;
constexpr uint16_t FILE_NOT_FOUND = 0x02;
constexpr uint16_t PATH_NOT_FOUND = 0x03;
constexpr uint16_t TOO_MANY_OPEN_FILES = 0x04;
constexpr uint16_t ACCESS_DENIED = 0x05;
constexpr uint16_t INVALID_HANDLE = 0x06;
constexpr uint16_t NOT_ENOUGH_MEMORY = 0x08;
constexpr uint16_t INVALID_BLOCK = 0x09;
constexpr uint16_t INVALID_FORMAT = 0x0B;
constexpr uint16_t INVALID_ACCESS = 0x0C;
constexpr uint16_t INVALID_DRIVE = 0x0F;
constexpr uint16_t CURRENT_DIRECTORY = 0x10;
constexpr uint16_t NOT_SAME_DEVICE = 0x11;
constexpr uint16_t NO_MORE_FILES = 0x12;
constexpr uint16_t FAIL_ON_INT24 = 0x53;
constexpr uint16_t FILE_EXISTS = 0x50;
}  // namespace dos_error

// The one mapping from a host errno to a DOS error code. function is the INT 21h function
// asking, for the errors whose DOS code depends on it.
uint16_t dos_error_from_errno(int err, uint8_t function = 0);

}  // namespace machine
