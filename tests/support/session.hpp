// Session tests: the whole program on the headless machine, in process, against real temporary
// directories.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "host/command_line.hpp"
#include "host/run.hpp"
#include "machine/console/headless_console.hpp"
#include "machine/machine.hpp"
#include "support/snapshot_text.hpp"

namespace testing_support {

// A fresh temporary directory, removed with everything in it at the end.
struct TempTree {
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    std::filesystem::path root;
    // Creates a file (and its parent directories) with the given contents; returns its path.
    std::filesystem::path file(const std::string& relative, const std::string& contents = "");
    std::filesystem::path dir(const std::string& relative);
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
};

struct SessionResult {
    int status = 0;
    std::string message;  // what the run says on standard error
    std::string notes;    // what the machine says on standard error at exit
    std::string output;   // what the program wrote to standard output
    std::string cwd_host_path;
    std::vector<machine::Snapshot> snapshots;
    machine::Machine machine;  // as the run left it
};

// Runs Duodir with host options already parsed and a key script.
SessionResult run_session(const host::HostOptions& options, const std::string& keys);
// The same with the key script read from a stream, only as far as the program asks for keys.
SessionResult run_session(const host::HostOptions& options, std::istream& keys);
// Parses host options and DOS switches as the command line would, with the drives' kinds as
// the set-up finds them (a bad one fails the test).
host::HostOptions options_from(const std::vector<std::string>& args);
// Options for a session on one drive C mapped to dir.
host::HostOptions drive_c(const std::filesystem::path& dir, const std::vector<std::string>& more = {});

}  // namespace testing_support
