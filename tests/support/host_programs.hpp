// Tests that run child programs: host scripts as the programs, environment variables set for
// one test, and sessions whose machine gives the program environment strings of the test's.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "program/core/startup.hpp"
#include "host/program_profile.hpp"
#include "machine/loader.hpp"
#include "support/session.hpp"

namespace testing_support {

// A file with the given text and mode; a script needs its "#!" line in text.
inline std::filesystem::path host_program(const std::filesystem::path& path, const std::string& text,
                                          std::filesystem::perms mode = std::filesystem::perms(0755)) {
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::filesystem::permissions(path, mode);
    return path;
}

// A /bin/sh script running commands.
inline std::filesystem::path shell_script(const std::filesystem::path& path, const std::string& commands) {
    return host_program(path, "#!/bin/sh\n" + commands + "\n");
}

// Sets (or, with no value, removes) an environment variable, and puts it back at the end.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A session whose machine gives the program the DOS environment strings given.
inline SessionResult run_with_environment(const host::HostOptions& options, const std::string& keys,
                                          const std::vector<std::string>& environment) {
    SessionResult r;
    std::istringstream script(keys);
    machine::HeadlessConsole console(script, machine::HeadlessOutputs{{}, {}, &r.snapshots, &r.output});
    machine::MachineConfig config = options.config;
    config.profile = host::duodir_profile();
    machine::machine_init(r.machine, config, console);
    machine::RunResult result = machine::run_program(r.machine, core::program_image(), options.command_tail, environment);
    r.status = result.status;
    r.message = result.message;
    return r;
}

}  // namespace testing_support
