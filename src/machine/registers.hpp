// Register records of the stood-in PC: the general registers a service takes and returns,
// and far addresses (segment:offset) as interrupt vectors hold them.
#pragma once
#include <cstdint>

namespace machine {

constexpr uint16_t CARRY_FLAG = 0x0001;

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, flags = 0;

    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    bool carry() const { return (flags & CARRY_FLAG) != 0; }
};

struct FarPtr {
    uint16_t offset = 0;
    uint16_t segment = 0;
    friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

}  // namespace machine
