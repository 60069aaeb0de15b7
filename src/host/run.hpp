// One whole run of Duodir on a machine: build it, load the program, end it.
#pragma once
#include <string>

#include "host/command_line.hpp"
#include "machine/console/console.hpp"
#include "machine/loader.hpp"
#include "machine/unique_fd.hpp"

namespace machine {
struct Machine;
}

namespace host {

struct RunOutcome {
    machine::RunResult result;
    std::string cwd_host_path;  // host path of the DOS current directory at the end (for an image
                                // drive, which has none: the directory the run started in)
    std::string notes;          // what the machine has to say at exit (standard error)
};

// Runs the program with the options on the console given; at the end writes the host path of
// the current directory to cwd_file (opened by set_up_run for --cwd-file), when it is open.
RunOutcome run_duodir(const HostOptions& options, machine::Console& console, machine::UniqueFd cwd_file = {});
// The same on a machine the caller keeps, for tests that look at it afterwards.
RunOutcome run_duodir_on(machine::Machine& m, const HostOptions& options, machine::Console& console,
                         machine::UniqueFd cwd_file = {});

}  // namespace host
