// What the host checks and opens before the program starts, so that a set-up it refuses is one
// message and exit status 2 at once: the working directory, the drives' roots, the key script,
// the output files.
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

// Checks the working directory and that the drives' roots can be read, and opens the files
// the options name, truncating the output files only once all of them are checked and no two
// of the three name one file. Empty, or why the host refuses the set-up (without the
// program's name).
std::string set_up_run(const HostOptions& options, RunFiles& files);

// Writes text to an output file and closes it. Empty, or what failed (without the program's name).
std::string write_output_file(machine::UniqueFd& file, const std::string& name, std::string_view text);

}  // namespace host
