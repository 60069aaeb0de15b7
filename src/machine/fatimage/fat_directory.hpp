// FAT directories as one operation reads them: their 32-byte slots in on-disk order and where
// each lies in the image, entries decoded from them and written back, paths walked from the
// root, free slots found (a sub-directory grows by a zeroed cluster), entries removed with
// their VFAT long-name slots, and chains given back to the FAT.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/dosdefs/dos_names.hpp"
#include "machine/fatimage/fat_volume.hpp"

namespace machine {

constexpr uint32_t MAX_DIRECTORY_SLOTS = 65536;  // as DOS bounds a directory

// Offsets in a slot.
constexpr uint32_t SLOT_ATTRIBUTES = 11, SLOT_CASE = 12, SLOT_TIME = 22, SLOT_DATE = 24, SLOT_CLUSTER = 26,
                   SLOT_SIZE = 28;
constexpr uint8_t SLOT_END = 0x00, SLOT_DELETED = 0xE5, SLOT_E5_NAME = 0x05;

enum class SlotKind { End, Free, LongName, Label, Entry };

struct FatEntry {
    DosKey key;  // upper case, as DOS matches and lists names
    uint8_t attributes = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    uint32_t cluster = 0;  // the first; 0 for none (and in ".." for the root)
    // Where it lies: the first cluster of its directory (0: the root), its slot's index there
    // (as DOS's find-next counts) and the slot's offset in the image.
    uint32_t dir_cluster = 0;
    uint32_t slot = 0;
    uint64_t offset = 0;
    friend bool operator==(const FatEntry&, const FatEntry&) = default;
};

struct FatDirectory {
    uint32_t cluster = 0;          // the first; 0 for the root
    std::vector<uint64_t> extents;  // where each piece lies: the root region, or each cluster
    uint32_t extent_bytes = 0;
    std::vector<uint8_t> bytes;  // every slot, in order

    size_t slot_count() const { return bytes.size() / DIR_ENTRY_BYTES; }
    uint8_t* slot(size_t i) { return bytes.data() + i * DIR_ENTRY_BYTES; }
    const uint8_t* slot(size_t i) const { return bytes.data() + i * DIR_ENTRY_BYTES; }
    uint64_t slot_offset(size_t i) const {
        uint64_t at = i * DIR_ENTRY_BYTES;
        return extents[at / extent_bytes] + at % extent_bytes;
    }
};

SlotKind slot_kind(const uint8_t* slot);
FatEntry decode_slot(const FatDirectory& d, size_t i);
// Slot bytes for a name: blank-padded, a leading E5h kept as 05h.
void encode_name(const DosKey& key, uint8_t* slot);
// Sets a slot's date and time words to now, in local time.
void stamp_now(uint8_t* slot);
// Fills a slot as a new entry: the name, attributes, date and time of now, cluster and size.
void fill_new_slot(uint8_t* slot, const DosKey& key, uint8_t attributes, uint32_t cluster, uint32_t size);

// Reads the directory whose first cluster is given (0: the root).
uint16_t read_directory(FatMount& m, uint32_t cluster, FatDirectory& out);
// The same for a directory an entry names: damage when its clusters do not begin with the "."
// entry naming them.
uint16_t read_subdirectory(FatMount& m, uint32_t cluster, FatDirectory& out);
// A directory only read: while it is kept, its kept bytes are lent to the view in place of a
// copy and given back when the view goes; no directory may be read or written meanwhile.
struct FatDirectoryView {
    FatMount* mount = nullptr;
    FatDirectory dir;
    bool taken = false;

    FatDirectoryView() = default;
    FatDirectoryView(const FatDirectoryView&) = delete;
    FatDirectoryView& operator=(const FatDirectoryView&) = delete;
    ~FatDirectoryView();
};
// As read_subdirectory, into a view.
uint16_t view_subdirectory(FatMount& m, uint32_t cluster, FatDirectoryView& out);
// A directory entry's first cluster must lie on the disk, and a sub-directory's must be one.
uint16_t check_entry(FatMount& m, const FatEntry& e);
// A name or template (with "?") as a slot holds it, upper case; whether a slot's name matches
// it without regard to case, read from the slot's bytes without decoding the slot.
struct SlotName {
    std::array<uint8_t, 11> bytes{};
};
SlotName slot_name(const DosKey& pattern);
bool slot_matches(const uint8_t* slot, const SlotName& wanted);
// The slot of the entry named key (matched without regard to case), if any.
std::optional<size_t> find_slot(const FatDirectory& d, const DosKey& key);

// Where a path leads: the directory holding its last name, and that entry when there is one.
struct FatPlace {
    FatDirectory dir;
    std::optional<size_t> slot;
    FatEntry entry;
};
// Walks names (at least one) from the root: 03h when a directory on the way is missing.
uint16_t walk(FatMount& m, const std::vector<DosKey>& names, FatPlace& out);
// The directory names lead to (none: the root): 03h when it is missing or no directory.
uint16_t open_directory(FatMount& m, const std::vector<DosKey>& names, FatDirectory& out);

// Writes slots first to last of d, as d holds them, to the image: one write for each piece of
// the directory they lie in.
uint16_t write_slots(FatMount& m, const FatDirectory& d, size_t first, size_t last);
inline uint16_t write_slot(FatMount& m, const FatDirectory& d, size_t i) { return write_slots(m, d, i, i); }
// A free slot of d for a new entry; a full sub-directory grows by a zeroed cluster chained to
// its end, a full root refuses (05h).
uint16_t claim_slot(FatMount& m, FatDirectory& d, size_t& out);
// Marks the VFAT long-name slots of the entry in slot i deleted in d (not yet in the image);
// gives the first slot of the run they and the entry make.
size_t drop_long_name(FatDirectory& d, size_t i);
// Marks the entry in slot i deleted with its VFAT long-name slots, in one write where they
// lie in one piece of the directory, so that no part of the long name is left behind alone.
uint16_t remove_slot(FatMount& m, FatDirectory& d, size_t i);
// Marks each cluster free in every FAT copy.
uint16_t release_clusters(FatMount& m, const std::vector<uint32_t>& clusters);
// The chain of an entry, checked: damage when it loops or leaves the disk.
uint16_t entry_chain(FatMount& m, uint32_t first, std::vector<uint32_t>& out);

}  // namespace machine
