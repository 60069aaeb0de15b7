/*
 * Finds host executables through DOS names and opens the directory a child process starts in. Each
 * candidate goes through the same steps: look up the DOS name in a listing, examine what the entry
 * stands for, then check its mode and first bytes. The searches try their candidates in the order
 * given and pass over unusable ones, but a link that dangles or leaves the drive ends them at
 * once. A ChildDirectory has to be opened first, because argument lookup and the search by name
 * work on its descriptor.
 */
#include "machine/drivefs/host_programs.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "machine/dosdefs/dos_errors.hpp"
#include "machine/dosdefs/dos_names.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() != '/' ? dir + "/" + name : dir + name;
}

// A host executable: a regular file with an execute bit, an ELF image or a script with "#!".
uint16_t check_executable(int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return dos_error::ACCESS_DENIED;
    // One execute bit of the three is enough: 0644 is refused, 0755 and 0100 pass.
    if ((st.st_mode & 0111) == 0) return dos_error::ACCESS_DENIED;
    char magic[4] = {};
    // Reading at offset 0 leaves the file position alone. A failed read gives -1 and a one-byte
    // file 1, so both tests below fail and the format is refused.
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
    // O_NONBLOCK keeps the open from waiting for a writer should the name have become a FIFO since
    // it was examined. A failure comes back as a negative errno, hence -fd below.
    int fd = open_entry(dir, entry, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return dos_error_from_errno(-fd);
    uint16_t error = check_executable(fd, target.st);
    ::close(fd);
    if (error) return error;
    // For a link the path is read from the target's own descriptor, so the target is what runs,
    // not the link's name.
    host_path = target.link ? real_path_of(target.target.fd) : joined(real_path_of(dir.fd.fd), entry.host);
    return host_path.empty() ? dos_error::FILE_NOT_FOUND : 0;
}

}  // namespace

// Fills path and at_root before the last step that can fail, so out is only complete when 0 is
// returned.
uint16_t open_child_directory(Machine& m, ChildDirectory& out, UniqueFd& enter) {
    int drive = m.drives.table.current;
    Drive* d = drive_at(m, drive);
    if (!d || d->image) return dos_error::ACCESS_DENIED;
    std::vector<DosKey> names = d->current;
    auto dir = std::make_shared<HostDir>();
    if (uint16_t error = open_dos_dir(m, drive, names, names.size(), *dir)) return error;
    out.path = real_path_of(dir->fd.fd);
    out.at_root = dir->physical.empty();
    // A duplicate gives enter a lifetime of its own, apart from out.dir; close-on-exec keeps it
    // from leaking into the program that is run.
    enter.reset(::fcntl(dir->fd.fd, F_DUPFD_CLOEXEC, 0));
    if (!enter) return dos_error_from_errno(errno);
    out.dir = std::move(dir);
    return 0;
}

ArgumentEntry argument_entry(Machine& m, const ChildDirectory& at, const std::string& word, std::string& host_name) {
    // Wildcards are not accepted, so a word such as *.TXT, like one that is no DOS name, gives
    // None.
    std::optional<DosKey> key = parse_dos_component(word, false);
    std::shared_ptr<const DirListing> listing;
    const ListedEntry* entry = nullptr;
    if (key && listing_of(m.drives.host.listings, at.dir->fd.fd, listing) == 0) entry = listing->find(*key);
    if (!entry) return ArgumentEntry::None;
    EntryTarget target;
    // Only a bad link is refused; an entry that cannot be examined for another reason still gives
    // its host name.
    if (examine_entry(*at.dir, *entry, target) == 0 && target.kind == EntryKind::BadLink) return ArgumentEntry::Refused;
    host_name = entry->host;
    return ArgumentEntry::Entry;
}

std::string real_path_of(int fd) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(proc_fd_path(fd).c_str(), buffer, sizeof buffer - 1);
    // readlink writes no terminating zero, so the length has to come from n.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

uint16_t runnable_entry(Machine& m, std::string_view dos_path, std::string& host_path) {
    // A path that does not parse counts as a host path here, and locate then supplies its error.
    if (!on_host_drive(m, dos_path)) return dos_error::INVALID_FORMAT;  // an image holds no host programs
    Located at;
    if (uint16_t error = locate(m, dos_path, at)) return error;
    if (!at.entry) return dos_error::FILE_NOT_FOUND;
    bool bad_link = false;
    // The flag is not needed here, since a bad link already comes back as FILE_NOT_FOUND.
    return runnable_at(at.dir, *at.entry, host_path, bad_link);
}

// The order of names is the priority. Given X.COM and X.EXE, an X.COM without execute bits is
// passed over for X.EXE, but an X.COM that is a dangling link ends the search with BadLink.
SearchResult first_runnable_in(Machine& m, const ChildDirectory& at, const std::vector<std::string>& names) {
    const HostDir& dir = *at.dir;
    std::shared_ptr<const DirListing> listing;
    if (listing_of(m.drives.host.listings, dir.fd.fd, listing) != 0) return {};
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

SearchResult first_runnable_at(Machine& m, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (!on_host_drive(m, path)) continue;
        Located at;
        // A path that does not resolve or names nothing is passed over, as are paths on image
        // drives; the search goes on with the next.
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

}  // namespace machine
