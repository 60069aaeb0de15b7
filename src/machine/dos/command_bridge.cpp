#include "machine/dos/command_bridge.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "machine/console/child_process.hpp"
#include "machine/dos/dos_kernel.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/hostfs/drives.hpp"
#include "machine/hostfs/host_names.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

// What a DOS command search adds to a command word, after trying it as typed.
constexpr std::string_view SEARCH_EXTENSIONS[] = {".COM", ".EXE", ".BAT"};
constexpr const char* DEFAULT_SHELL = "/bin/sh";

bool same_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (dos_upper(static_cast<uint8_t>(a[i])) != dos_upper(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

bool has_any(std::string_view word, std::string_view characters) {
    return word.find_first_of(characters) != std::string_view::npos;
}

// A host executable: a regular file with an execute bit, an ELF image or a script with "#!".
uint16_t check_executable(int fd, const struct stat& st) {
    if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) return dos_error::ACCESS_DENIED;
    if ((st.st_mode & 0111) == 0) return dos_error::ACCESS_DENIED;
    char magic[4] = {};
    ssize_t n = ::pread(fd, magic, sizeof magic, 0);
    bool elf = n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
    bool script = n >= 2 && magic[0] == '#' && magic[1] == '!';
    return elf || script ? 0 : dos_error::INVALID_FORMAT;
}

// The entry a DOS path names, when it is a host executable inside its drive; its host path.
// A file inside a FAT image is no host program.
uint16_t runnable_entry(Machine& m, std::string_view dos_path, std::string& host_path) {
    if (!on_host_drive(m, dos_path)) return dos_error::INVALID_FORMAT;
    Located at;
    if (uint16_t error = locate(m, dos_path, at)) return error;
    if (!at.entry) return dos_error::FILE_NOT_FOUND;
    EntryTarget target;
    if (int err = examine_entry(at.dir, *at.entry, target)) return dos_error_from_errno(err);
    if (target.kind == EntryKind::BadLink) return dos_error::FILE_NOT_FOUND;
    if (target.kind != EntryKind::Regular) return dos_error::ACCESS_DENIED;
    int fd = open_entry(at.dir, *at.entry, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return dos_error_from_errno(-fd);
    uint16_t error = check_executable(fd, target.st);
    ::close(fd);
    if (error) return error;
    std::optional<std::string> path = host_path_of(m, dos_path);
    if (!path) return dos_error::FILE_NOT_FOUND;
    host_path = *path;
    return 0;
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

// A file named name in the host directory dir, found without regard to case (its exact
// spelling first), that the user may run.
std::optional<std::string> find_in_host_dir(const std::string& dir, const std::string& name) {
    std::string exact = dir + "/" + name;
    if (runnable_host_file(exact)) return exact;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) != 0) continue;
        std::string path = dir + "/" + e->d_name;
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
    return base + "/" + path;
}

// The directories of the host's PATH, relative ones taken from base; empty ones are skipped.
std::vector<std::string> host_path_directories(const std::string& base) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    std::vector<std::string> out;
    while (!dirs.empty()) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (!dir.empty()) out.push_back(absolute_from(base, dir));
    }
    return out;
}

// The DOS command search: the word as typed, then with .COM, .EXE and .BAT, in the current
// directory and then in each directory of the host's PATH. A word with a host path is taken
// as that path; one with a DOS path is looked for there only. Relative host paths are taken
// from base, the host directory of the current directory.
std::optional<std::string> search_command(Machine& m, const std::string& word, const std::string& host_word,
                                          const std::string& base) {
    if (has_any(host_word, "/")) {
        std::string path = absolute_from(base, host_word);
        if (runnable_host_file(path)) return path;
        return std::nullopt;
    }
    std::vector<std::string> names = {word};
    for (std::string_view extension : SEARCH_EXTENSIONS) names.push_back(word + std::string(extension));
    for (const std::string& name : names) {
        std::string host_path;
        if (runnable_entry(m, name, host_path) == 0) return host_path;
    }
    if (has_any(word, "\\:")) return std::nullopt;
    std::vector<std::string> host_names = {host_word};
    for (std::string_view extension : SEARCH_EXTENSIONS) host_names.push_back(host_word + std::string(extension));
    for (const std::string& dir : host_path_directories(base))
        for (const std::string& name : host_names)
            if (auto found = find_in_host_dir(dir, name)) return found;
    return std::nullopt;
}

// The user's shell: $SHELL (else /bin/sh), a bare name found on the host's PATH as a host
// shell finds it, a relative path taken from base. One found nowhere stays as it is, and its
// start fails.
std::string user_shell(const std::string& base) {
    const char* shell = std::getenv("SHELL");
    std::string name = shell && *shell ? shell : DEFAULT_SHELL;
    if (name.find('/') != std::string::npos) return absolute_from(base, name);
    for (const std::string& dir : host_path_directories(base))
        if (runnable_host_file(dir + "/" + name)) return dir + "/" + name;
    return name;
}

// The words the user typed on the host command line, as the program may have upper-cased
// them: each, and for a switch the text after its two characters ("/Evi" gives "vi").
std::vector<std::string> typed_words(const Machine& m) {
    std::vector<std::string> out;
    for (const std::string& word : command_words(m.command_tail)) {
        out.push_back(word);
        if (word.size() > 2 && word[0] == '/') out.push_back(word.substr(2));
    }
    return out;
}

// A word of the child's command line in host form: the spelling the user typed on the host
// command line when the program passed that word on, else the word in UTF-8.
std::string host_spelling(const std::string& word, const std::vector<std::string>& typed) {
    for (const std::string& t : typed) {
        std::optional<std::string> cp437 = cp437_from_utf8(t);
        if (cp437 && same_without_case(*cp437, word)) return t;
    }
    return utf8_from_cp437(word);
}

// An argument: the host name of the entry of the current directory it names, else its host
// spelling.
std::string host_argument(Machine& m, const std::string& word, const std::vector<std::string>& typed) {
    if (!has_any(word, "\\/:*?") && on_host_drive(m, word)) {
        Located at;
        if (locate(m, word, at) == 0 && at.entry) return at.entry->host;
    }
    return host_spelling(word, typed);
}

void add_arguments(Machine& m, const std::vector<std::string>& words, size_t from, ChildProgram& out) {
    std::vector<std::string> typed = typed_words(m);
    for (size_t i = from; i < words.size(); ++i) out.argv.push_back(host_argument(m, words[i], typed));
}

// Z:\COMMAND.COM: an empty tail starts the user's shell; /C runs one command.
void interpreter_launch(Machine& m, std::string_view tail, ChildProgram& out) {
    size_t start = tail.find_first_not_of(" \t");
    std::string_view text = start == std::string_view::npos ? std::string_view() : tail.substr(start);
    if (text.size() < 2 || text[0] != '/' || (text[1] != 'C' && text[1] != 'c')) {
        out.argv = {user_shell(out.directory)};
        return;
    }
    std::vector<std::string> words = command_words(text.substr(2));
    out.interpreted = true;
    if (words.empty()) return;
    std::string command = host_spelling(words[0], typed_words(m));
    std::optional<std::string> found = search_command(m, words[0], command, out.directory);
    if (!found) {
        out.refusal = BAD_COMMAND;
        return;
    }
    out.argv = {*found};
    add_arguments(m, words, 1, out);
}

}  // namespace

std::vector<std::string> command_words(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = text.find_first_not_of(" \t", i);
        if (start == std::string_view::npos) break;
        size_t end = text.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = text.size();
        words.emplace_back(text.substr(start, end - start));
        i = end;
    }
    return words;
}

uint16_t host_launch(Machine& m, std::string_view program, std::string_view tail, ChildProgram& out) {
    out = ChildProgram{};
    out.directory = current_host_directory(m);
    // A host program runs in a host directory: none stands behind an image drive's directory
    // (nor behind one that has vanished), and its entries have no host names to pass.
    if (out.directory.empty()) return dos_error::ACCESS_DENIED;
    if (same_without_case(program, COMMAND_INTERPRETER)) {
        interpreter_launch(m, tail, out);
        return 0;
    }
    std::string host_path;
    if (uint16_t error = runnable_entry(m, program, host_path)) return error;
    out.argv = {host_path};
    add_arguments(m, command_words(tail), 0, out);
    return 0;
}

}  // namespace machine
