// The figures of a FAT12 or FAT16 file system, read from its boot sector's BIOS parameter
// block, and where its regions lie in the image.
#pragma once
#include <cstdint>
#include <string>

namespace machine {

enum class FatType { Fat12, Fat16 };

constexpr uint32_t BOOT_SECTOR_BYTES = 512;
constexpr uint32_t MAX_FAT_CLUSTER_BYTES = 16384;
constexpr uint32_t DIR_ENTRY_BYTES = 32;
constexpr uint32_t FIRST_CLUSTER = 2;

// Little-endian words and longs of on-disk records.
inline uint32_t get_word(const uint8_t* at) { return at[0] | (at[1] << 8); }
inline uint32_t get_long(const uint8_t* at) { return get_word(at) | (get_word(at + 2) << 16); }
inline void put_word(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_long(uint8_t* at, uint32_t v) {
    put_word(at, v);
    put_word(at + 2, v >> 16);
}

// The damage of an image shorter than the file system its boot sector describes.
constexpr const char* IMAGE_CUT_SHORT = "the image is shorter than its file system";

struct FatGeometry {
    FatType type = FatType::Fat12;
    uint32_t bytes_per_sector = 512;
    uint32_t sectors_per_cluster = 1;
    uint32_t fat_count = 2;
    uint32_t root_entries = 0;
    uint32_t total_sectors = 0;
    uint64_t fat_offset = 0;   // of the first FAT copy
    uint64_t fat_bytes = 0;    // one FAT copy as the BPB sizes it
    uint64_t table_bytes = 0;  // the part of a copy that holds entries 0 to the last cluster
    uint64_t root_offset = 0;
    uint64_t data_offset = 0;
    uint32_t cluster_count = 0;  // data clusters, numbered 2 to cluster_count + 1

    uint32_t cluster_bytes() const { return bytes_per_sector * sectors_per_cluster; }
    uint32_t last_cluster() const { return cluster_count + 1; }
    bool in_data(uint32_t cluster) const { return cluster >= FIRST_CLUSTER && cluster <= last_cluster(); }
    uint64_t cluster_offset(uint32_t cluster) const {
        return data_offset + static_cast<uint64_t>(cluster - FIRST_CLUSTER) * cluster_bytes();
    }
    uint64_t volume_bytes() const { return static_cast<uint64_t>(total_sectors) * bytes_per_sector; }
};

// Reads the BPB of a boot sector (BOOT_SECTOR_BYTES bytes) of an image of image_bytes. Empty
// when it is a FAT12 or FAT16 file system that can be served, else why it cannot be.
std::string read_geometry(const uint8_t* boot, uint64_t image_bytes, FatGeometry& out);

}  // namespace machine
