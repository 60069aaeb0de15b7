/*
 * Gives a session test its directory tree, its options and the run itself. A test fills a
 * TempTree, builds options with drive_c or options_from, and passes them with its keys to
 * run_session. That sets up the host side, runs the program on a headless console and gathers
 * status, messages, output and snapshots in one SessionResult. The string form of run_session only
 * wraps the keys in a stream for the other.
 */
#include "support/session.hpp"

#include "host/run_setup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include <random>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

TempTree::TempTree() {
    std::string pattern = (fs::temp_directory_path() / "duodir-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    root = fs::path(made);
}

TempTree::~TempTree() {
    std::error_code ec;
    // Read-only files and directories must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Permissions are added before the iterator steps into a directory, so a locked one can be
        // opened. Links are passed over because the change would reach their target, perhaps
        // outside the tree.
        if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root, ec);
}

fs::path TempTree::file(const std::string& relative, const std::string& contents) {
    fs::path p = root / relative;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << contents;
    return p;
}

fs::path TempTree::dir(const std::string& relative) {
    fs::path p = root / relative;
    fs::create_directories(p);
    return p;
}

std::string TempTree::read(const std::string& relative) const {
    std::ifstream f(root / relative, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool TempTree::exists(const std::string& relative) const {
    std::error_code ec;
    // The link itself is looked at, so one whose target is missing still exists.
    return fs::exists(fs::symlink_status(root / relative, ec));
}

SessionResult run_session(const host::HostOptions& options, const std::string& keys) {
    std::istringstream script(keys);
    return run_session(options, script);
}

SessionResult run_session(const host::HostOptions& options, std::istream& script) {
    SessionResult r;
    machine::HeadlessOutputs outputs;
    // The console writes through pointers into r, so r is declared first and outlives it.
    outputs.kept = &r.snapshots;
    outputs.output = &r.output;
    machine::HeadlessConsole console(script, std::move(outputs));
    host::RunFiles files;
    host::HostOptions set_up = options;
    // A refused set-up ends here with status 2, before the program has run.
    if (std::string refused = host::set_up_run(set_up, files); !refused.empty()) {
        r.status = 2;
        r.message = refused;
        return r;
    }
    host::RunOutcome outcome = host::run_duodir_on(r.machine, set_up, console, std::move(files.cwd_file));
    r.status = outcome.result.status;
    r.message = outcome.result.message;
    r.notes = outcome.notes;
    r.cwd_host_path = outcome.cwd_host_path;
    return r;
}

host::HostOptions options_from(const std::vector<std::string>& args) {
    host::ParseResult parsed = host::parse_command_line(args);
    if (!parsed.options) {
        // The failure is recorded but does not stop the test, which goes on with default options.
        ADD_FAILURE() << "bad command line: " << parsed.error;
        return {};
    }
    // The drives' kinds as the host's set-up finds them, for runs that build the machine
    // without it.
    if (std::string refused = host::check_drive_map(parsed.options->config); !refused.empty())
        ADD_FAILURE() << "drive map refused: " << refused;
    return *parsed.options;
}

host::HostOptions drive_c(const fs::path& dir, const std::vector<std::string>& more) {
    std::vector<std::string> args = {"--drive", "C=" + dir.string()};
    args.insert(args.end(), more.begin(), more.end());
    host::HostOptions o = options_from(args);
    // Set after parsing, so it replaces a working directory given in more.
    o.config.working_dir = dir.string();
    return o;
}

}  // namespace testing_support
