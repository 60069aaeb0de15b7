/*
 * Turns the BIOS parameter block of a boot sector into byte offsets and sizes for the FAT copies,
 * the root directory and the data area. The raw figures are checked first, so that the later
 * divisions cannot divide by zero. The cluster count is then derived, and it alone picks FAT12 or
 * FAT16. The result is built in a local and copied out at the end, so a refusal leaves the
 * caller's geometry as it was.
 */
#include "machine/fatimage/fat_geometry.hpp"

namespace machine {

namespace {

// Fields of the BIOS parameter block, by offset in the boot sector.
constexpr uint32_t BPB_BYTES_PER_SECTOR = 11, BPB_SECTORS_PER_CLUSTER = 13, BPB_RESERVED = 14;
constexpr uint32_t BPB_FAT_COUNT = 16, BPB_ROOT_ENTRIES = 17, BPB_TOTAL16 = 19, BPB_MEDIA = 21;
constexpr uint32_t BPB_FAT_SECTORS = 22, BPB_TOTAL32 = 32;
// The cluster counts at which FAT16 and FAT32 begin.
constexpr uint32_t FAT16_MIN_CLUSTERS = 4085, FAT32_MIN_CLUSTERS = 65525;
constexpr uint32_t MAX_FAT_COPIES = 4;

bool power_of_two(uint32_t v) { return v && !(v & (v - 1)); }

}  // namespace

std::string read_geometry(const uint8_t* boot, uint64_t image_bytes, FatGeometry& out) {
    const std::string no_boot = "it has no FAT boot sector";
    FatGeometry g;
    g.bytes_per_sector = get_word(boot + BPB_BYTES_PER_SECTOR);
    g.sectors_per_cluster = boot[BPB_SECTORS_PER_CLUSTER];
    uint32_t reserved = get_word(boot + BPB_RESERVED);
    g.fat_count = boot[BPB_FAT_COUNT];
    g.root_entries = get_word(boot + BPB_ROOT_ENTRIES);
    g.total_sectors = get_word(boot + BPB_TOTAL16);
    // The 32-bit total counts only when the 16-bit one is zero; a nonzero word wins whatever the
    // long holds.
    if (g.total_sectors == 0) g.total_sectors = get_long(boot + BPB_TOTAL32);
    uint8_t media = boot[BPB_MEDIA];
    uint32_t fat_sectors = get_word(boot + BPB_FAT_SECTORS);
    if (g.bytes_per_sector < 512 || g.bytes_per_sector > 4096 || !power_of_two(g.bytes_per_sector) ||
        !power_of_two(g.sectors_per_cluster) || reserved == 0 || g.fat_count == 0 || g.fat_count > MAX_FAT_COPIES ||
        (media != 0xF0 && media < 0xF8) || g.total_sectors == 0)
        return no_boot;
    // FAT32 keeps its FAT size elsewhere and its root in clusters; one of the two alone is damage.
    if (fat_sectors == 0 && g.root_entries == 0) return "it is a FAT32 file system; only FAT12 and FAT16 are served";
    if (fat_sectors == 0 || g.root_entries == 0) return no_boot;
    if (g.cluster_bytes() > MAX_FAT_CLUSTER_BYTES)
        return "its clusters of " + std::to_string(g.cluster_bytes()) + " bytes are larger than the " +
               std::to_string(MAX_FAT_CLUSTER_BYTES) + " served";
    // Rounded up to whole sectors: 224 entries of 32 bytes take 7168 bytes, 14 sectors of 512.
    // With 1 reserved sector and two FATs of 9, the data begins at sector 33.
    uint64_t root_sectors =
        (static_cast<uint64_t>(g.root_entries) * DIR_ENTRY_BYTES + g.bytes_per_sector - 1) / g.bytes_per_sector;
    uint64_t data_sector = reserved + static_cast<uint64_t>(g.fat_count) * fat_sectors + root_sectors;
    // Must come before the unsigned subtraction below, which would wrap to a huge cluster count.
    if (data_sector >= g.total_sectors) return no_boot;
    uint64_t clusters = (g.total_sectors - data_sector) / g.sectors_per_cluster;
    if (clusters >= FAT32_MIN_CLUSTERS)
        return "its " + std::to_string(clusters) + " clusters are more than FAT16 holds";
    if (clusters == 0) return no_boot;
    g.cluster_count = static_cast<uint32_t>(clusters);
    g.type = clusters < FAT16_MIN_CLUSTERS ? FatType::Fat12 : FatType::Fat16;
    // Entries 0 and 1 stand for no cluster but take room in the table. At 12 bits each, 2847
    // clusters need 2849 entries, rounded up to 4274 bytes.
    uint64_t entries = static_cast<uint64_t>(g.cluster_count) + FIRST_CLUSTER;
    g.table_bytes = g.type == FatType::Fat12 ? (entries * 3 + 1) / 2 : entries * 2;
    g.fat_bytes = static_cast<uint64_t>(fat_sectors) * g.bytes_per_sector;
    if (g.table_bytes > g.fat_bytes) return "its FAT is too small for its clusters";
    g.fat_offset = static_cast<uint64_t>(reserved) * g.bytes_per_sector;
    g.root_offset = g.fat_offset + g.fat_count * g.fat_bytes;
    g.data_offset = data_sector * g.bytes_per_sector;
    if (image_bytes < g.volume_bytes()) return IMAGE_CUT_SHORT;
    out = g;
    return "";
}

}  // namespace machine
