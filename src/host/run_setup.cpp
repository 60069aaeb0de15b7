#include "host/run_setup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <optional>

namespace host {

namespace {

std::string reason(int error) { return std::strerror(error); }

// Without this check a deleted working directory would quietly make drive C the host root.
std::string check_working_directory(const HostOptions& options) {
    if (!options.config.working_dir.empty()) return {};
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer)) return {};
    if (errno == ENOENT) return "the working directory no longer exists";
    return "cannot find the working directory: " + reason(errno);
}

std::string open_key_script(const HostOptions& options, RunFiles& files, std::optional<struct stat>& script) {
    if (!options.keys_file) return {};
    const std::string& path = *options.keys_file;
    struct stat st;
    if (path == "-") {
        files.keys = &std::cin;
        if (::fstat(STDIN_FILENO, &st) == 0) script = st;
        return {};
    }
    if (::stat(path.c_str(), &st) != 0) return "cannot read the key script " + path + ": " + reason(errno);
    if (S_ISDIR(st.st_mode)) return "cannot read the key script " + path + ": " + reason(EISDIR);
    files.key_file.open(path, std::ios::binary);
    if (!files.key_file) return "cannot read the key script " + path;
    files.keys = &files.key_file;
    script = st;
    return {};
}

// Opens an output file to write; it is truncated only once it is known not to be the key
// script, which would otherwise be lost before it is read.
std::string open_output(const std::string& path, const std::string& option, const std::optional<struct stat>& script,
                        machine::UniqueFd& file) {
    if (path.empty()) return option + " needs a file name";
    machine::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return "cannot write " + path + ": " + reason(errno);
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) return "cannot write " + path + ": " + reason(errno);
    if (script && S_ISREG(script->st_mode) && st.st_dev == script->st_dev && st.st_ino == script->st_ino)
        return option + " and --keys name the same file " + path;
    if (S_ISREG(st.st_mode) && ::ftruncate(fd.fd, 0) != 0) return "cannot write " + path + ": " + reason(errno);
    file = std::move(fd);
    return {};
}

}  // namespace

std::string set_up_run(const HostOptions& options, RunFiles& files) {
    if (std::string e = check_working_directory(options); !e.empty()) return e;
    std::optional<struct stat> script;
    if (std::string e = open_key_script(options, files, script); !e.empty()) return e;
    if (options.screen_file) {
        if (std::string e = open_output(*options.screen_file, "--screen", script, files.screen); !e.empty()) return e;
    }
    if (options.cwd_file) {
        if (std::string e = open_output(*options.cwd_file, "--cwd-file", script, files.cwd_file); !e.empty()) return e;
    }
    return {};
}

std::string write_output_file(machine::UniqueFd& file, const std::string& name, std::string_view text) {
    bool written = machine::write_all(file.fd, text);
    int error = errno;
    if (::close(file.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    return written ? std::string() : "cannot write " + name + ": " + reason(error);
}

}  // namespace host
