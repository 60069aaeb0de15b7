#include "host/run.hpp"

#include "core/startup.hpp"
#include "host/program_profile.hpp"
#include "host/run_setup.hpp"
#include "machine/hostfs/drives.hpp"
#include "machine/machine.hpp"

namespace host {

RunOutcome run_duodir_on(machine::Machine& m, const HostOptions& options, machine::Console& console,
                         machine::UniqueFd cwd_file) {
    RunOutcome out;
    machine::MachineConfig config = options.config;
    config.profile = duodir_profile();
    machine::machine_init(m, config, console);
    out.result = machine::run_program(m, core::program_image(), options.command_tail);
    out.cwd_host_path = machine::current_host_directory(m);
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
