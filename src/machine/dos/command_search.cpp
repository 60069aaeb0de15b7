#include "machine/dos/command_search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "machine/dos/dos_kernel.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/hostfs/drives.hpp"
#include "machine/hostfs/host_names.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

// What a DOS command search adds to a command word, and the only files it runs.
constexpr std::string_view SEARCH_EXTENSIONS[] = {".COM", ".EXE", ".BAT"};
constexpr const char* DEFAULT_SHELL = "/bin/sh";

bool has_any(std::string_view word, std::string_view characters) {
    return word.find_first_of(characters) != std::string_view::npos;
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() != '/' ? dir + "/" + name : dir + name;
}

// A host executable: a regular file with an execute bit, an ELF image or a script with "#!".
uint16_t check_executable(int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return dos_error::ACCESS_DENIED;
    if ((st.st_mode & 0111) == 0) return dos_error::ACCESS_DENIED;
    char magic[4] = {};
    ssize_t n = ::pread(fd, magic, sizeof magic, 0);
    bool elf = n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
    bool script = n >= 2 && magic[0] == '#' && magic[1] == '!';
    return elf || script ? 0 : dos_error::INVALID_FORMAT;
}

// Whether the entry of dir is a host executable: 0 with the real host path of what it stands
// for (a link inside the drive: its target), else the DOS code; bad_link for a link that
// dangles or leads outside.
uint16_t runnable_at(const HostDir& dir, const ListedEntry& entry, std::string& host_path, bool& bad_link) {
    EntryTarget target;
    if (int err = examine_entry(dir, entry, target)) return dos_error_from_errno(err);
    if (target.kind == EntryKind::BadLink) {
        bad_link = true;
        return dos_error::FILE_NOT_FOUND;
    }
    if (target.kind != EntryKind::Regular) return dos_error::ACCESS_DENIED;
    int fd = open_entry(dir, entry, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return dos_error_from_errno(-fd);
    uint16_t error = check_executable(fd, target.st);
    ::close(fd);
    if (error) return error;
    host_path = target.link ? real_path_of(target.target.fd) : joined(real_path_of(dir.fd.fd), entry.host);
    return host_path.empty() ? dos_error::FILE_NOT_FOUND : 0;
}

// The DOS names a command word is looked for as. Only files with one of the search's
// extensions: the word as typed when it has one, else the word with each added; with any
// extension, the word as typed first.
std::vector<std::string> dos_candidates(const std::string& word, bool any_extension) {
    size_t name = word.find_last_of("\\:");
    size_t dot = word.find('.', name == std::string::npos ? 0 : name + 1);
    std::vector<std::string> out;
    if (dot != std::string::npos) {
        std::string extension = word.substr(dot);
        bool searched = false;
        for (std::string_view e : SEARCH_EXTENSIONS) searched |= ::strcasecmp(extension.c_str(), e.data()) == 0;
        if (any_extension || searched) out.push_back(word);
        return out;
    }
    if (any_extension) out.push_back(word);
    for (std::string_view e : SEARCH_EXTENSIONS) out.push_back(word + std::string(e));
    return out;
}

// The first of names (DOS names) in dir that is a host executable; a link out among them
// stops the search.
SearchResult first_runnable_in(Machine& m, const HostDir& dir, const std::vector<std::string>& names) {
    std::shared_ptr<const DirListing> listing;
    if (listing_of(m.dos.files.listings, dir.fd.fd, listing) != 0) return {};
    for (const std::string& name : names) {
        std::optional<DosKey> key = parse_dos_component(name, false);
        const ListedEntry* entry = key ? listing->find(*key) : nullptr;
        if (!entry) continue;
        SearchResult out;
        bool bad_link = false;
        if (runnable_at(dir, *entry, out.path, bad_link) == 0) {
            out.outcome = SearchResult::Outcome::Found;
            return out;
        }
        if (bad_link) return {SearchResult::Outcome::BadLink, ""};
    }
    return {};
}

// The same for names that are DOS paths, each walked beneath its drive's root.
SearchResult first_runnable_at(Machine& m, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (!on_host_drive(m, path)) continue;
        Located at;
        if (locate(m, path, at) != 0 || !at.entry) continue;
        SearchResult out;
        bool bad_link = false;
        if (runnable_at(at.dir, *at.entry, out.path, bad_link) == 0) {
            out.outcome = SearchResult::Outcome::Found;
            return out;
        }
        if (bad_link) return {SearchResult::Outcome::BadLink, ""};
    }
    return {};
}

bool runnable_host_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A program the user may run but not read (mode 0711) is still a program.
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    }
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    ::close(fd);
    return ok;
}

SearchResult host_file(const std::string& path) {
    if (!runnable_host_file(path)) return {};
    return {SearchResult::Outcome::Found, path};
}

// A file named name in the host directory dir, found without regard to case (its exact
// spelling first), that the user may run.
std::optional<std::string> find_in_host_dir(const std::string& dir, const std::string& name) {
    std::string exact = joined(dir, name);
    if (runnable_host_file(exact)) return exact;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) != 0) continue;
        std::string path = joined(dir, e->d_name);
        if (runnable_host_file(path)) {
            found = path;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// A host path as the child sees it: a relative one is taken from base, the directory the
// child starts in, so that what the search checked is what the child runs.
std::string absolute_from(const std::string& base, const std::string& path) {
    if (path.empty() || path[0] == '/' || base.empty()) return path;
    return joined(base, path);
}

// The directory Duodir was started in, where the host command line was typed: what a relative
// path on it names is taken from there. "" when it can no longer be named.
std::string start_directory(const Machine& m) {
    if (!m.config.working_dir.empty()) return m.config.working_dir;
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// The directories of the host's PATH; relative ones taken from base, or left out without
// relative; empty ones are skipped.
std::vector<std::string> host_path_directories(const std::string& base, bool relative) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    std::vector<std::string> out;
    while (!dirs.empty()) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty() || (!relative && dir[0] != '/')) continue;
        out.push_back(absolute_from(base, dir));
    }
    return out;
}

// The host name as typed and with each of the search's extensions, in each directory.
SearchResult on_host_path(const std::string& host_word, const std::vector<std::string>& dirs) {
    std::vector<std::string> names = {host_word};
    for (std::string_view extension : SEARCH_EXTENSIONS) names.push_back(host_word + std::string(extension));
    for (const std::string& dir : dirs)
        for (const std::string& name : names)
            if (auto found = find_in_host_dir(dir, name)) return {SearchResult::Outcome::Found, *found};
    return {};
}

}  // namespace

std::string real_path_of(int fd) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(proc_fd_path(fd).c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

uint16_t runnable_entry(Machine& m, std::string_view dos_path, std::string& host_path) {
    if (!on_host_drive(m, dos_path)) return dos_error::INVALID_FORMAT;  // an image holds no host programs
    Located at;
    if (uint16_t error = locate(m, dos_path, at)) return error;
    if (!at.entry) return dos_error::FILE_NOT_FOUND;
    bool bad_link = false;
    return runnable_at(at.dir, *at.entry, host_path, bad_link);
}

SearchResult search_command(Machine& m, const ChildDirectory& at, const std::string& word) {
    std::string host_word = utf8_from_cp437(word);
    if (has_any(word, "/")) return host_file(absolute_from(at.path, host_word));
    std::vector<std::string> names = dos_candidates(word, false);
    if (has_any(word, "\\:")) return first_runnable_at(m, names);
    SearchResult here = first_runnable_in(m, at.dir, names);
    if (here.outcome != SearchResult::Outcome::NotFound) return here;
    return on_host_path(host_word, host_path_directories(at.path, true));
}

SearchResult search_editor(Machine& m, const ChildDirectory& at, const std::string& word) {
    if (has_any(word, "/")) {
        if (word[0] == '/') return host_file(word);
        std::string start = start_directory(m);
        return start.empty() ? SearchResult{} : host_file(joined(start, word));
    }
    if (has_any(word, "\\:")) {
        std::optional<std::string> dos_word = cp437_from_utf8(word);
        return dos_word ? first_runnable_at(m, dos_candidates(*dos_word, true)) : SearchResult{};
    }
    return on_host_path(word, host_path_directories(at.path, false));
}

std::string user_shell(const std::string& base) {
    const char* shell = std::getenv("SHELL");
    std::string name = shell && *shell ? shell : DEFAULT_SHELL;
    if (name.find('/') != std::string::npos) return absolute_from(base, name);
    for (const std::string& dir : host_path_directories(base, true))
        if (runnable_host_file(joined(dir, name))) return joined(dir, name);
    return name;
}

}  // namespace machine
