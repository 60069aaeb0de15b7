#include "host/run.hpp"

#include <fstream>

#include "core/startup.hpp"
#include "machine/hostfs/drives.hpp"
#include "machine/machine.hpp"

namespace host {

RunOutcome run_duodir_on(machine::Machine& m, const HostOptions& options, machine::Console& console) {
    RunOutcome out;
    machine::machine_init(m, options.config, console);
    out.result = machine::run_program(m, core::program_image(), options.command_tail);
    out.cwd_host_path = machine::current_host_directory(m);
    out.notes = machine::exit_notes(m);
    if (options.cwd_file) {
        std::ofstream f(*options.cwd_file, std::ios::trunc);
        f << out.cwd_host_path << "\n";
        if (!f && out.result.status == 0) out.result = {1, "duodir: cannot write " + *options.cwd_file};
    }
    return out;
}

RunOutcome run_duodir(const HostOptions& options, machine::Console& console) {
    machine::Machine m;
    return run_duodir_on(m, options, console);
}

}  // namespace host
