// One whole run of Duodir on a machine: build it, load the program, end it.
#pragma once
#include <string>

#include "host/command_line.hpp"
#include "machine/console/console.hpp"
#include "machine/loader.hpp"

namespace machine {
struct Machine;
}

namespace host {

struct RunOutcome {
    machine::RunResult result;
    std::string cwd_host_path;  // host path of the DOS current directory at the end
    std::string notes;          // what the machine has to say at exit (standard error)
};

// Runs the program with the options on the console given; writes --cwd-file at the end.
RunOutcome run_duodir(const HostOptions& options, machine::Console& console);
// The same on a machine the caller keeps, for tests that look at it afterwards.
RunOutcome run_duodir_on(machine::Machine& m, const HostOptions& options, machine::Console& console);

}  // namespace host
