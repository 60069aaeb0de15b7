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

#include "machine/dev_ino.hpp"
#include "machine/dosdefs/dos_errors.hpp"
#include "machine/fatimage/fat_geometry.hpp"
#include "machine/fatimage/fat_table.hpp"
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
    // back at its end, so it is never copied. Its changed bytes not yet written (clusters a
    // handle's writes took, held until the handle's entry is written) go with the next commit.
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
    // The image is looked at from its path at the first operation after the start and after
    // each release (a key wait, a child run), and trusted as that look found it until the next
    // release: looked says whether it has been since the last, seen is its stat then.
    bool looked = false;
    struct stat seen{};
    bool written = false;  // written to since the kept figures took the image's times
    // Counts the FATs read afresh: a handle's chain and entry held in memory belong to one.
    uint64_t generation = 0;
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
// Whether the image file is there (a drive that is ready): looked at from its path once after
// each release, then trusted until the next.
bool fat_ready(FatVolume& v);
// The program waits for a key, runs a child or ends (handles' held entries already written):
// the kept figures take the image's times after this run's own writes, and the next operation
// looks at the image again from its path; the image is closed unless in_use (a handle has a
// file of it open). What is known of it is kept while the file the next look finds is the same
// one with the same size and times.
void fat_release(FatVolume& v, bool in_use);
// The image as its last look found it (looked at now when not since the last release), with
// its boot sector and FAT, kept or read afresh. 0, FAT_NOT_READY while the file is absent,
// FAT_DAMAGED, ACCESS_DENIED for a write to an image that cannot take one.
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
