#include "machine/dos/command_search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "machine/dosdefs/cp437.hpp"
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

SearchResult search_command(Machine& m, const ChildDirectory& at, const std::string& word) {
    std::string host_word = utf8_from_cp437(word);
    if (has_any(word, "/")) return host_file(absolute_from(at.path, host_word));
    std::vector<std::string> names = dos_candidates(word, false);
    if (has_any(word, "\\:")) return first_runnable_at(m, names);
    SearchResult here = first_runnable_in(m, at, names);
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
