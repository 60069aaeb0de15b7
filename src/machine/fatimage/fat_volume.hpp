// A FAT12 or FAT16 image file serving as a drive: the image is opened again whenever the file
// reappears or its inode changes, absent it is a drive that is not ready, and damage seen in it
// is remembered for a note at exit and stops every further write to it. Each operation works
// from a mount: the boot sector and the FAT as they are at its start, taken from what the last
// operation kept only while the image's size, mtime and ctime are still what it left.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos/dos_kernel.hpp"
#include "machine/fatimage/fat_geometry.hpp"
#include "machine/fatimage/fat_table.hpp"
#include "machine/hostfs/dir_listing.hpp"
#include "machine/unique_fd.hpp"

namespace machine {

// DOS's "drive not ready": the kernel raises INT 24h for it.
constexpr uint16_t FAT_NOT_READY = 0x15;
// What a damaged image gives every operation that meets the damage.
constexpr uint16_t FAT_DAMAGED = dos_error::ACCESS_DENIED;

// The boot sector's figures and the FAT as an operation last read or wrote them, with the
// image's size, mtime and ctime as they were then: the next operation takes them in place of
// reading them again while the image still shows the same figures.
struct FatKeptDirectory {
    std::vector<uint64_t> extents;  // where its pieces lay when it was kept
    std::vector<uint8_t> bytes;
};
struct FatKept {
    bool valid = false;
    off_t size = 0;
    timespec mtime{}, ctime{};
    FatGeometry geometry;
    // The FAT with its free count; a mount takes it for the operation (lent) and gives it
    // back at its end unless the operation left changes unwritten, so it is never copied.
    FatTable table;
    bool lent = false;
    // Directories as last read or written, by first cluster (0: the root); one is taken only
    // while the FAT still chains the clusters it lay in, takes the bytes of every write that
    // lands in it, and is dropped when such a write fails or its clusters are freed.
    std::map<uint32_t, FatKeptDirectory> directories;
};

struct FatVolume {
    std::string path;  // the image file as given
    UniqueFd fd;       // while the image is open
    DevIno id;         // of the open image
    bool read_only = false;      // the image could be opened for reading only
    bool writes_refused = false;  // damage was seen in the open image
    std::string damage;           // the first damage seen, for the note at exit
    FatKept kept;
    bool written = false;  // the operation under way has written to the image
    // The DOS call under way (the kernel's call number, 0 outside one), and the image's stat
    // a readiness check took in it: the operation that follows the check in the same call
    // takes that stat in place of a second one, once.
    uint64_t call = 0;
    uint64_t ready_call = 0;
    struct stat ready_stat{};
};

struct FatMount {
    FatVolume* volume = nullptr;
    int fd = -1;
    FatGeometry geometry;
    FatTable table;
    bool borrowed = false;  // the table is the volume's kept one, given back at the end

    FatMount() = default;
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;
    ~FatMount();
};

// Whether path can be served as an image now: empty, or why not (for the message at start).
std::string fat_check_image(const std::string& path);
// Whether the image file is there (a drive that is ready); inside a DOS call its stat is kept
// for the call's operation.
bool fat_ready(FatVolume& v);
// Closes the image between calls (the next operation opens it again); what is known of it is
// kept while the file that opens is the same one with the same size and times.
void fat_release(FatVolume& v);
// Opens the image as it is now and reads its boot sector and FAT. 0, FAT_NOT_READY while the
// file is absent, FAT_DAMAGED, ACCESS_DENIED for a write to an image that cannot take one.
uint16_t fat_mount(FatVolume& v, FatMount& out, bool write);
// Records damage found during an operation; gives FAT_DAMAGED.
uint16_t fat_damaged(FatMount& m, std::string_view what);
// Writes the FAT's changed bytes to every copy; 0 or a DOS error.
uint16_t fat_commit(FatMount& m);
// A write of an operation to the image: 0, an errno (as write_at).
int fat_write_at(FatMount& m, uint64_t offset, const void* buffer, size_t bytes);
// Copies bytes at offset from a kept directory that holds them all, as the image holds them
// while the kept figures stand; false when none does.
bool fat_kept_bytes(const FatMount& m, uint64_t offset, void* out, size_t bytes);
// At the end of an operation that wrote: the kept figures and FAT take the image's new size
// and times, as they are what the operation left.
void fat_settle(FatVolume& v);

// Function 36h's figures: the boot sector's and the FAT's free clusters, as they are.
struct FatSpace {
    uint16_t sectors_per_cluster = 0;
    uint16_t bytes_per_sector = 0;
    uint16_t free_clusters = 0;
    uint16_t total_clusters = 0;
};
uint16_t fat_free_space(FatVolume& v, FatSpace& out);

// The note for standard error at exit when damage was seen (without the program's name);
// empty otherwise.
std::string fat_exit_note(const FatVolume& v);

}  // namespace machine
