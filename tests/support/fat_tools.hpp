// FAT images for tests: made by mkfs.fat, checked by fsck.fat -n and read back through mtools
// (dosfstools and mtools, as `make deps` installs them).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/dosdefs/dos_names.hpp"
#include "machine/fatimage/fat_files.hpp"
#include "machine/fatimage/fat_volume.hpp"
#include "support/session.hpp"

namespace testing_support {

struct ToolRun {
    int status = -1;     // the exit status; -1 when it could not run or was killed
    std::string output;  // standard output and standard error together
};

// Runs a host tool found on PATH or in /usr/sbin or /sbin, without a shell; mtools reads no
// configuration and checks no geometry.
ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args);

// A new image of kb KiB made by mkfs.fat, with its options (FAT type, cluster size, label).
std::filesystem::path make_fat_image(const std::filesystem::path& dir, const std::string& name, unsigned kb,
                                     const std::vector<std::string>& options = {});
// fsck.fat -n: status 0 when the file system is clean; the report says what is not.
ToolRun fsck_fat(const std::filesystem::path& image);
// The used and total clusters fsck.fat -n counts.
struct ClusterCounts {
    uint32_t used = 0, total = 0;
};
ClusterCounts fsck_clusters(const std::filesystem::path& image);

// One line of mdir -a: the short name as NAME.EXT, the size (0 for a directory), the date as
// YYYY-MM-DD and the time as H:MM, and the long name when there is one.
struct MdirRow {
    std::string name;
    bool directory = false;
    uint64_t size = 0;
    std::string date, time, long_name;
    friend bool operator==(const MdirRow&, const MdirRow&) = default;
};
// The rows of a directory of the image ("" for the root, else "SUB/DIR"), in mdir's order.
std::vector<MdirRow> mdir(const std::filesystem::path& image, const std::string& dir = "");
// mtype's bytes of a file; mattrib's flags ("A", "R", "S", "H" in its columns, blanks
// dropped: "AR", "SH").
std::string mtype(const std::filesystem::path& image, const std::string& file);
std::string mattrib(const std::filesystem::path& image, const std::string& file);
// mattrib with a change such as "+a" or "-r", on a file or a directory.
void mattrib_set(const std::filesystem::path& image, const std::string& change, const std::string& file);
// mcopy of a host file into the image (target "SUB/NAME"), mmd of a directory.
void mcopy_in(const std::filesystem::path& image, const std::filesystem::path& host, const std::string& target);
void mmd(const std::filesystem::path& image, const std::string& dir);

// The DOS names of a path below the root ("SUB\\FILE.TXT"), as the kernel hands them over.
std::vector<machine::DosKey> dos_names(const std::string& path);

// A FAT image made by mkfs.fat in a fresh temporary directory, served by a volume.
struct FatDisk {
    explicit FatDisk(unsigned kb, const std::vector<std::string>& options = {});
    std::string bytes() const;  // the image file's bytes
    // A file made through the volume (create, writes of at most chunk bytes, the record
    // flushed as a close does); false when a call fails or writes short.
    bool write_file(const std::string& path, const std::string& contents, uint32_t chunk = 4096);
    // A file's contents read through the volume; nullopt when a call fails.
    std::optional<std::string> read_file(const std::string& path);
    // A host file of the temporary directory, copied into the image with mcopy; the volume then
    // looks at the image again, as after a key wait.
    void put(const std::string& target, const std::string& contents);

    TempTree tree;
    std::filesystem::path image;
    machine::FatVolume volume;
};

// DOS date and time words as mdir shows them.
std::string dos_date_text(uint16_t date);
std::string dos_time_text(uint16_t time);

}  // namespace testing_support
