#include "host/run.hpp"

#include <unistd.h>

#include <climits>

#include "host/program_profile.hpp"
#include "host/run_setup.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/machine.hpp"
#include "program/core/startup.hpp"

namespace host {

namespace {

// The directory a shell should go to after the run: the current directory's host path, or,
// when it has none (an image drive), the directory the run started in, so that a shell
// following the file stays where it was.
std::string exit_directory(machine::Machine& m, const HostOptions& options) {
    std::string path = machine::current_host_directory(m);
    if (!path.empty()) return path;
    if (!options.config.working_dir.empty()) return options.config.working_dir;
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

}  // namespace

RunOutcome run_duodir_on(machine::Machine& m, const HostOptions& options, machine::Console& console,
                         machine::UniqueFd cwd_file) {
    RunOutcome out;
    machine::MachineConfig config = options.config;
    config.profile = duodir_profile();
    machine::machine_init(m, config, console);
    out.result = machine::run_program(m, core::program_image(), options.command_tail);
    out.cwd_host_path = exit_directory(m, options);
    out.notes = machine::exit_notes(m);
    if (cwd_file) {
        std::string error = write_output_file(cwd_file, options.cwd_file.value_or(""), out.cwd_host_path + "\n");
        if (!error.empty() && out.result.status == 0) out.result = {1, machine::program_message(m, error)};
    }
    return out;
}

RunOutcome run_duodir(const HostOptions& options, machine::Console& console, machine::UniqueFd cwd_file) {
    machine::Machine m;
    return run_duodir_on(m, options, console, std::move(cwd_file));
}

}  // namespace host
