// A file under one of the program's handles, of either kind of drive: what the kernel keeps
// of it (its drive, access and DOS name) and the record its drive's file system keeps.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "machine/dosdefs/dos_names.hpp"
#include "machine/fatimage/fat_files.hpp"
#include "machine/hostfs/host_state.hpp"

namespace machine {

// DOS gives a program 20 handles; 0-4 are the standard devices.
constexpr int HANDLE_COUNT = 20;
constexpr int FIRST_FILE_HANDLE = 5;

struct OpenFile {
    int drive = 0;
    bool readable = false, writable = false;
    DosKey dos_name;                // the name it was opened by
    HostFile host;                  // a host file's record
    std::optional<FatFile> image;   // or the record of a file in a FAT image

    // Where the next read or write falls, whichever kind of file it is.
    uint64_t position() const { return image ? image->position : host.offset; }
};

// The open files by handle.
using OpenFiles = std::array<std::optional<OpenFile>, HANDLE_COUNT>;

}  // namespace machine
