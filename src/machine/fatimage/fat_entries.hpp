// Operations on the entries of a FAT image by DOS path (names below the root, each a DOS
// name): look up, list, make and remove a directory, delete, rename, attributes, the volume
// label. Each returns 0 or a DOS error code and leaves the image consistent: a crash between
// two of its writes can leave lost clusters, never a cross-linked or truncated file.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/fatimage/fat_directory.hpp"
#include "machine/fatimage/fat_volume.hpp"

namespace machine {

// The entry of a path: 02h when its last name is missing, 03h when a directory on the way is.
uint16_t fat_lookup(FatVolume& v, const std::vector<DosKey>& names, FatEntry& out);
// A directory's entries in on-disk order, "." and ".." included; deleted entries, the volume
// label and VFAT long-name slots left out.
uint16_t fat_list(FatVolume& v, const std::vector<DosKey>& names, std::vector<FatEntry>& out);
// The first entry of the directory whose first cluster is given (0: the root), as a search
// names it, from slot from on, whose name the template (with "?") matches and whose
// attributes selects takes; none at the end. 03h when that cluster holds no directory now.
uint16_t fat_find_from(FatVolume& v, uint32_t cluster, uint32_t from, const DosKey& pattern,
                       const std::function<bool(uint8_t attributes)>& selects, std::optional<FatEntry>& out);
// A new directory with its "." and ".." entries; 05h when the name is taken.
uint16_t fat_make_directory(FatVolume& v, const std::vector<DosKey>& names);
// Removes an empty directory; 03h when there is none, 05h while it holds entries.
uint16_t fat_remove_directory(FatVolume& v, const std::vector<DosKey>& names);
// Deletes a file (its VFAT long name with it); 05h for a directory or a read-only file.
uint16_t fat_delete(FatVolume& v, const std::vector<DosKey>& names);
// Renames in place or moves a file to another directory; never replaces an entry (05h), and
// a directory stays in its own parent (05h).
uint16_t fat_rename(FatVolume& v, const std::vector<DosKey>& from, const std::vector<DosKey>& to);
uint16_t fat_get_attributes(FatVolume& v, const std::vector<DosKey>& names, uint8_t& out);
// Sets read-only, hidden, system and archive (others: 05h); a directory stays one.
uint16_t fat_set_attributes(FatVolume& v, const std::vector<DosKey>& names, uint8_t attributes);

// The volume label: the root directory's label entry (CP437, trailing blanks dropped).
struct FatLabel {
    std::string text;
    uint16_t date = 0, time = 0;
};
uint16_t fat_label(FatVolume& v, std::optional<FatLabel>& out);

}  // namespace machine
