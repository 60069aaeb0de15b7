// What the host checks and opens before the program starts, so that a set-up it refuses is one
// message and exit status 2 at once: what the drives' paths name, the working directory, the
// drives' roots, the key script, the output files.
#pragma once
#include <istream>
#include <string>
#include <string_view>

#include "host/command_line.hpp"
#include "host/key_file.hpp"
#include "machine/unique_fd.hpp"

namespace host {

struct RunFiles {
    KeyFile key_file;              // the key script, unless it is standard input
    std::istream* keys = nullptr;  // what the headless console reads; null for a terminal run
    machine::UniqueFd screen;      // --screen, truncated
    machine::UniqueFd cwd_file;    // --cwd-file, truncated; written at the end
};

// What each drive's path names now, set in its mapping's image flag: a regular file is a FAT
// image, refused when the FAT code cannot serve it; A and B may name an image not there yet by
// its extension, or a directory not there yet (a disk not inserted); any other drive must name
// a directory. An image has its own label and figures (in its boot sector and directory), so
// --label and --geometry for one are refused. Empty, or why the set-up is refused.
std::string check_drive_map(machine::MachineConfig& config);

// Finds what each drive's path names (a directory or a FAT image the FAT code can serve: the
// mapping's image flag is set here), checks the working directory and that the drives' roots
// can be read, and opens the files the options name, truncating the output files only once all
// of them are checked and no two of the three name one file. Empty, or why the host refuses
// the set-up (without the program's name).
std::string set_up_run(HostOptions& options, RunFiles& files);

// Writes text to an output file and closes it. Empty, or what failed (without the program's name).
std::string write_output_file(machine::UniqueFd& file, const std::string& name, std::string_view text);

}  // namespace host
