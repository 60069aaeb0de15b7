// The host command line: host options first, then the DOS command tail.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "machine/machine_config.hpp"

namespace host {

struct HostOptions {
    machine::MachineConfig config;
    std::string command_tail;  // " word word ...", at most 126 characters
    std::optional<std::string> keys_file;  // headless run; "-" is standard input
    std::optional<std::string> screen_file;
    std::optional<std::string> cwd_file;
    bool title = true;  // the terminal's title follows the directory and long work
    bool show_help = false;
    bool show_version = false;
};

struct ParseResult {
    std::optional<HostOptions> options;
    std::string error;  // when options is empty
};

// Parses argv (without the program name): every option's form is checked now. It looks at no
// file: what a drive's path names (a directory or a FAT image) is the run's set-up to find
// (set_up_run), so each drive mapping's image flag is left false here.
ParseResult parse_command_line(const std::vector<std::string>& args);

std::string usage_text();
std::string version_text();

}  // namespace host
