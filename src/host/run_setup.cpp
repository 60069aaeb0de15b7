#include "host/run_setup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <vector>

#include "machine/fatimage/fat_volume.hpp"

namespace host {

namespace {

std::string reason(int error) { return std::strerror(error); }

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether a path that is not there yet names a disk image by its extension, as floppy images
// are named: A and B may name one that a disk will bring later.
bool image_name(const std::string& path) {
    static const std::set<std::string> EXTENSIONS = {".img", ".ima", ".dsk", ".flp", ".vfd"};
    size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return EXTENSIONS.count(ext) != 0;
}

// Without this check a deleted working directory would quietly make drive C the host root.
std::string check_working_directory(const HostOptions& options) {
    if (!options.config.working_dir.empty()) return {};
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer)) return {};
    if (errno == ENOENT) return "the working directory no longer exists";
    return "cannot find the working directory: " + reason(errno);
}

// A drive's root the user may not read and search would only show as an empty panel; an
// absent one (A or B without a disk) is the kernel's to report.
std::string check_drive_roots(const HostOptions& options) {
    std::vector<machine::DriveMapping> drives = options.config.drives;
    if (drives.empty()) {
        char buffer[PATH_MAX];
        std::string cwd = options.config.working_dir;
        if (cwd.empty() && ::getcwd(buffer, sizeof buffer)) cwd = buffer;
        drives = {{'C', cwd, false}};
    }
    for (const machine::DriveMapping& d : drives) {
        struct stat st;
        if (d.image || ::stat(d.host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (::faccessat(AT_FDCWD, d.host_dir.c_str(), R_OK | X_OK, AT_EACCESS) != 0)
            return std::string("drive ") + d.letter + ": " + d.host_dir + " cannot be read: " + reason(errno);
    }
    return {};
}

// One file the set-up names: which option, the name given, what it is.
struct NamedFile {
    std::string option;
    std::string path;
    struct stat st;
    machine::UniqueFd* output = nullptr;  // an output file, opened and not yet truncated
    bool created = false;                  // made by this set-up, so removed if it is refused
    std::string made_at;                   // where it was made: the name, or a link's target
};

std::string open_key_script(const HostOptions& options, RunFiles& files, std::vector<NamedFile>& named) {
    if (!options.keys_file) return {};
    const std::string& path = *options.keys_file;
    struct stat st;
    if (path == "-") {
        const std::string refused = "cannot read the key script on standard input: ";
        if (::fstat(STDIN_FILENO, &st) != 0) return refused + reason(errno);
        if (S_ISDIR(st.st_mode)) return refused + reason(EISDIR);
        files.keys = &std::cin;
        named.push_back({"--keys", path, st, nullptr, false, {}});
        return {};
    }
    if (::stat(path.c_str(), &st) != 0) return "cannot read the key script " + path + ": " + reason(errno);
    if (S_ISDIR(st.st_mode)) return "cannot read the key script " + path + ": " + reason(EISDIR);
    if (std::string e = files.key_file.open(path); !e.empty()) return "cannot read the key script " + path + ": " + e;
    files.keys = &files.key_file;
    named.push_back({"--keys", path, st, nullptr, false, {}});
    return {};
}

// Opens an output file to write, without truncating it: that waits until every file of the
// set-up is known to be sound, so that a refused set-up leaves them all as they were. A FIFO
// is opened without waiting for a reader, and refused when it has none; writes to it then
// wait for the reader as usual.
std::string open_output(const std::string& path, const std::string& option, machine::UniqueFd& file,
                        std::vector<NamedFile>& named) {
    if (path.empty()) return option + " needs a file name";
    machine::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    bool created = static_cast<bool>(fd);
    std::string made_at = path;
    // An existing name (or a link, whose target may still be made) is opened as it is.
    if (!fd && errno == EEXIST) {
        struct stat target{};
        bool dangling = ::stat(path.c_str(), &target) != 0 && errno == ENOENT;
        fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
        // ENXIO: a FIFO without a reader, or a socket, which no open() reaches.
        if (!fd && errno == ENXIO && !dangling && S_ISFIFO(target.st_mode))
            return "cannot write " + path + ": no process reads the FIFO";
        if (fd && dangling) {
            std::error_code error;
            made_at = std::filesystem::read_symlink(machine::proc_fd_path(fd.fd), error).string();
            created = !error;
        }
    }
    if (!fd) return "cannot write " + path + ": " + reason(errno);
    struct stat st;
    int flags = ::fcntl(fd.fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fstat(fd.fd, &st) != 0) {
        int error = errno;
        if (created) ::unlink(made_at.c_str());
        return "cannot write " + path + ": " + reason(error);
    }
    file = std::move(fd);
    named.push_back({option, path, st, &file, created, made_at});
    return {};
}

// Two of the files that are one (through any name, link or standard input) would overwrite
// each other or feed the snapshots back as keys; a character device (/dev/null, a terminal)
// takes both.
std::string one_file_named_twice(const std::vector<NamedFile>& named) {
    for (size_t i = 0; i < named.size(); ++i)
        for (size_t j = i + 1; j < named.size(); ++j) {
            const struct stat& a = named[i].st;
            const struct stat& b = named[j].st;
            if (a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode))
                return named[j].option + " and " + named[i].option + " name the same file " + named[j].path;
        }
    return {};
}

std::string open_and_check(const HostOptions& options, RunFiles& files, std::vector<NamedFile>& named) {
    if (std::string e = open_key_script(options, files, named); !e.empty()) return e;
    if (options.screen_file) {
        if (std::string e = open_output(*options.screen_file, "--screen", files.screen, named); !e.empty()) return e;
    }
    if (options.cwd_file) {
        if (std::string e = open_output(*options.cwd_file, "--cwd-file", files.cwd_file, named); !e.empty()) return e;
    }
    if (std::string e = one_file_named_twice(named); !e.empty()) return e;
    for (const NamedFile& f : named)
        if (f.output && S_ISREG(f.st.st_mode) && ::ftruncate(f.output->fd, 0) != 0)
            return "cannot write " + f.path + ": " + reason(errno);
    return {};
}

// A file this set-up created goes again when the set-up is refused, if the name still leads to
// it: a refused run leaves the disk as it found it.
void remove_created(const std::vector<NamedFile>& named) {
    for (const NamedFile& f : named) {
        struct stat now;
        if (f.created && ::lstat(f.made_at.c_str(), &now) == 0 && now.st_dev == f.st.st_dev &&
            now.st_ino == f.st.st_ino)
            ::unlink(f.made_at.c_str());
    }
}

}  // namespace

std::string check_drive_map(machine::MachineConfig& config) {
    for (machine::DriveMapping& d : config.drives) {
        const std::string& path = d.host_dir;
        bool removable = d.letter == 'A' || d.letter == 'B';
        d.image = is_regular_file(path) || (removable && !exists(path) && image_name(path));
        if (is_regular_file(path)) {
            std::string why = machine::fat_check_image(path);
            if (!why.empty())
                return std::string("drive ") + d.letter + ": " + path + " cannot be served as a FAT image: " + why;
        } else if (!d.image && !removable && !is_directory(path)) {
            return std::string("drive ") + d.letter + ": " + path + " is not a directory";
        }
    }
    for (const machine::DriveMapping& d : config.drives) {
        if (!d.image) continue;
        if (config.labels.count(d.letter))
            return std::string("--label: drive ") + d.letter + ": is a FAT image, whose label is its own";
        if (config.geometry.count(d.letter))
            return std::string("--geometry: drive ") + d.letter + ": is a FAT image, whose figures are its own";
    }
    return {};
}

std::string set_up_run(HostOptions& options, RunFiles& files) {
    if (std::string e = check_drive_map(options.config); !e.empty()) return e;
    if (std::string e = check_working_directory(options); !e.empty()) return e;
    if (std::string e = check_drive_roots(options); !e.empty()) return e;
    std::vector<NamedFile> named;
    std::string e = open_and_check(options, files, named);
    if (!e.empty()) {
        remove_created(named);
        files.screen.reset();
        files.cwd_file.reset();
    }
    return e;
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
