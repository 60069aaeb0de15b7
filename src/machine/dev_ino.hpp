// A host file's identity: its device and inode number, as a key.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace machine {

struct DevIno {
    dev_t dev = 0;
    ino_t ino = 0;
    friend bool operator==(const DevIno&, const DevIno&) = default;
};
struct DevInoHash {
    size_t operator()(const DevIno& k) const {
        return std::hash<uint64_t>()(static_cast<uint64_t>(k.ino) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(k.dev));
    }
};

}  // namespace machine
