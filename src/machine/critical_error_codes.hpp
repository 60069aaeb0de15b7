// The critical-error interface DOS and a program's handler share: the vector DOS raises on a
// disk error (INT 24h), the error codes it passes in DI, the answers a handler gives in AL.
#pragma once
#include <cstdint>

namespace machine {

constexpr uint8_t CTRL_C_VECTOR = 0x23;
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;

// DI, low byte: what went wrong.
constexpr uint16_t CRITICAL_DRIVE_NOT_READY = 2;
// AH bit 7: the error is not a disk's.
constexpr uint8_t CRITICAL_NOT_A_DISK = 0x80;

enum CriticalAnswer : uint8_t { CRITICAL_IGNORE = 0, CRITICAL_RETRY = 1, CRITICAL_ABORT = 2, CRITICAL_FAIL = 3 };

}  // namespace machine
