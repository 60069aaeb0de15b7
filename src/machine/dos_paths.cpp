/*
 * Turns the text of a DOS path into an open host directory and the listing entry its last name
 * stands for. locate runs the whole course: parse_dos_path makes a list of names from the drive's
 * root, open_dos_dir opens that root and enters one directory after another, and the last name is
 * looked up in the final listing. The HostDir carried along holds the root and the current
 * directory as descriptors, and must be filled by open_drive_root first. Symbolic links are
 * resolved from the root descriptor and refused when they lead outside it. A root that is absent
 * is put to the program's INT 24h handler, which may ask for a retry.
 */
#include "machine/dos_paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "machine/dos_kernel.hpp"
#include "machine/drives.hpp"
#include "machine/internal_error.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;
constexpr uint16_t DRIVE_NOT_READY = 2;
// AH for INT 24h: a disk error (bit 7 clear) in the directory area, fail and retry allowed;
// bit 0 for a write.
constexpr uint8_t CRITICAL_DISK_READ = 0x1C;
enum CriticalAnswer : uint8_t { IGNORE = 0, RETRY = 1, ABORT = 2, FAIL = 3 };

bool separator(char c) { return c == '\\' || c == '/'; }

// Asks the INT 24h handler about a drive that is not ready: 0 to retry, else the error the
// call fails with. Ignore is not allowed for the directory area, so DOS takes it as fail.
uint16_t ask_not_ready(Machine& m, int drive, bool write) {
    Regs regs{};
    // 1Ch for a read becomes 1Dh for a write.
    regs.set_ah(static_cast<uint8_t>(CRITICAL_DISK_READ | (write ? 1 : 0)));
    regs.set_al(static_cast<uint8_t>(drive));
    regs.di = DRIVE_NOT_READY;
    call_vector(m, CRITICAL_ERROR_VECTOR, regs);
    switch (regs.al()) {
        case RETRY: return 0;
        // Unwinds out of the DOS call instead of returning an error, so callers must hold their
        // descriptors in owning objects.
        case ABORT: throw ProgramEnd{0, ""};
        case IGNORE:
        case FAIL:
        default: return dos_error::FAIL_ON_INT24;
    }
}

// The host path the kernel currently gives for an open descriptor, or an empty string when it
// cannot be read. readlink adds no terminating zero, so the length comes from its result.
std::string fd_path(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(link, buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// path below root, when it lies there: "" for the root itself.
std::optional<std::string> below(const std::string& path, const std::string& root) {
    // An empty root means fd_path failed; nothing is taken to lie below it.
    if (root.empty()) return std::nullopt;
    if (root == "/") return path.size() > 1 ? std::optional(path.substr(1)) : std::optional(std::string());
    if (path == root) return std::string();
    // The slash after the prefix is checked so that with root "/srv/dos", "/srv/dos/A" gives "A"
    // but "/srv/dosx/A" gives nothing. The root "/" is handled earlier, because it already ends in
    // that slash.
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
        return path.substr(root.size() + 1);
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

std::vector<std::string> split_host(const std::string& rel) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        // Empty parts are skipped: "A//B" gives A and B, and an empty path gives no parts, which
        // stands for the root.
        if (end > start) parts.push_back(rel.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

const std::string& root_real(const HostDir& dir) {
    // Read on first need and then kept in the HostDir; open_drive_root clears it when it opens a
    // root anew.
    if (dir.root_real.empty()) dir.root_real = fd_path(dir.root->fd);
    return dir.root_real;
}

// Opens a symlink's target beneath the drive's root (O_PATH); -errno when it dangles or
// leads outside.
int resolve_link(const HostDir& dir, const std::string& name) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlinkat(dir.fd.fd, name.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return -errno;
    std::string target(buffer, static_cast<size_t>(n));
    std::string rel;
    if (target[0] == '/') {
        // RESOLVE_BENEATH refuses absolute paths, so an absolute target is first made relative to
        // the root. It may be written with the root's real path or with the configured one, which
        // differ when the configured path itself passes through a link.
        std::optional<std::string> inside = below(target, root_real(dir));
        if (!inside) inside = below(target, dir.root_given);
        if (!inside) return -EXDEV;
        rel = *inside;
    } else {
        // The target is opened from the root, not from the link's directory, since RESOLVE_BENEATH
        // would refuse a ".." that climbs above its starting point. In A/B, a link to "../C"
        // becomes "A/B/../C" and reaches A/C, while "../../../C" climbs out of the root and fails.
        rel = joined(dir.physical);
        if (!rel.empty()) rel += '/';
        rel += target;
    }
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // A link to the root itself leaves rel empty, and "." opens it.
    long fd = ::syscall(SYS_openat2, dir.root->fd, rel.empty() ? "." : rel.c_str(), &how, sizeof how);
    return fd >= 0 ? static_cast<int>(fd) : -errno;
}

EntryKind kind_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return EntryKind::Regular;
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    return EntryKind::Device;
}

// One step of the walk: into the directory the entry stands for.
uint16_t enter(HostDir& dir, const ListedEntry& entry) {
    // The listing already says this is a directory, so it is opened without a stat first. ENOTDIR
    // or ELOOP means something else, perhaps a link, has taken its place since, and the slower way
    // below decides.
    if (entry.type == DT_DIR) {
        int fd = ::openat(dir.fd.fd, entry.host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            dir.fd.reset(fd);
            dir.physical.push_back(entry.host);
            dir.listed.push_back(entry.host);
            return 0;
        }
        if (errno != ENOTDIR && errno != ELOOP) return dos_error::PATH_NOT_FOUND;
    }
    EntryTarget t;
    if (examine_entry(dir, entry, t) != 0 || t.kind != EntryKind::Directory) return dos_error::PATH_NOT_FOUND;
    if (t.link) {
        std::optional<std::string> inside = below(fd_path(t.target.fd), root_real(dir));
        if (!inside) return dos_error::PATH_NOT_FOUND;
        // physical is replaced by the target's real place, because relative links met later are
        // resolved from it; listed keeps the names as walked. Entering link L in A, which leads to
        // B/C, gives physical B, C and listed A, L.
        dir.physical = split_host(*inside);
        dir.fd = std::move(t.target);
    } else {
        int fd = ::openat(dir.fd.fd, entry.host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return dos_error::PATH_NOT_FOUND;
        dir.fd.reset(fd);
        dir.physical.push_back(entry.host);
    }
    dir.listed.push_back(entry.host);
    return 0;
}

}  // namespace

std::string read_ds_string(Machine& m, uint16_t offset, size_t limit) {
    std::string out;
    uint32_t base = linear(m.program.data_segment, 0);
    for (size_t i = 0; i < limit; ++i) {
        // The offset wraps within the segment: after FFFFh comes 0000h, not the next segment's
        // first byte.
        uint8_t c = read_byte(m.memory, base + static_cast<uint16_t>(offset + i));
        // Without a zero byte the text simply ends at limit characters; no error is reported.
        if (c == 0) break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string dos_path_text(const std::vector<DosKey>& names) {
    std::string out;
    for (const DosKey& k : names) {
        if (!out.empty()) out += '\\';
        out += dos_text(k);
    }
    return out;
}

uint16_t parse_dos_path(Machine& m, std::string_view text, bool wildcards, DosPath& out) {
    size_t i = 0;
    int drive = m.dos.drive_table.current;
    if (text.size() >= 2 && text[1] == ':') {
        uint8_t letter = dos_upper(static_cast<uint8_t>(text[0]));
        if (letter < 'A' || letter > 'Z') return dos_error::INVALID_DRIVE;
        drive = letter - 'A';
        i = 2;
    }
    Drive* d = drive_at(m, drive);
    if (!d) return dos_error::INVALID_DRIVE;
    out.drive = drive;
    out.names.clear();
    // One leading separator makes the path absolute; without it the names start from the named
    // drive's own current directory, so "D:X" depends on D's. A second separator here yields an
    // empty part, which is refused.
    if (i < text.size() && separator(text[i])) ++i;
    else out.names = d->current;
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && !separator(text[end])) ++end;
        std::string_view part = text.substr(i, end - i);
        if (part.empty()) return dos_error::PATH_NOT_FOUND;
        if (part == "..") {
            if (out.names.empty()) return dos_error::PATH_NOT_FOUND;
            // ".." is worked out on the names alone, without asking the host: with current
            // directory GAMES, "..\TOOLS\X.EXE" gives TOOLS, X.EXE. Going above the root is an
            // error.
            out.names.pop_back();
        } else if (part != ".") {
            // Wildcards are accepted only when the part reaches the end of the text, so "*.*\" is
            // refused.
            std::optional<DosKey> key = parse_dos_component(part, wildcards && end == text.size());
            if (!key) return dos_error::PATH_NOT_FOUND;
            out.names.push_back(*key);
        }
        // A single trailing separator just ends the loop, so "A\" gives the same names as "A";
        // locate tells them apart by looking at the text.
        i = end + 1;
    }
    // DOS keeps at most 63 characters of directory after "X:\"; a file name may follow.
    std::vector<DosKey> directory(out.names.begin(), out.names.end() - (out.names.empty() ? 0 : 1));
    if (!fits_as_directory(directory)) return dos_error::PATH_NOT_FOUND;
    return 0;
}

// Counts the separators between names but neither the drive nor the leading backslash: GAMES, DATA
// counts as 10.
bool fits_as_directory(const std::vector<DosKey>& names) { return dos_path_text(names).size() <= MAX_DOS_PATH; }

uint16_t open_drive_root(Machine& m, int drive, HostDir& out, bool write) {
    Drive* d = drive_at(m, drive);
    if (!d) return dos_error::INVALID_DRIVE;
    for (;;) {
        int fd = ::open(d->host_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            out.root = std::make_shared<UniqueFd>(fd);
            // A duplicate, because fd moves down with the walk and closes what it leaves, while
            // root has to stay open for resolving links.
            out.fd.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
            if (!out.fd) return dos_error_from_errno(errno);
            out.root_real.clear();
            out.root_given = d->host_root;
            out.physical.clear();
            out.listed.clear();
            return 0;
        }
        // A missing root, or a path that no longer leads to a directory, counts as a drive that is
        // not ready; other errors fail the call without asking.
        if (errno != ENOENT && errno != ENOTDIR) return dos_error_from_errno(errno);
        if (uint16_t error = ask_not_ready(m, drive, write)) return error;
        // The handler may have run program code, so the drive is looked up again before the retry.
        d = drive_at(m, drive);
    }
}

// Enters the first count names; 0 stops at the root, and locate passes one less than the size to
// stop at the parent. On failure out may be left at a directory partway down.
uint16_t open_dos_dir(Machine& m, int drive, const std::vector<DosKey>& names, size_t count, HostDir& out,
                      bool write) {
    if (uint16_t error = open_drive_root(m, drive, out, write)) return error;
    for (size_t i = 0; i < count; ++i) {
        std::shared_ptr<const DirListing> listing;
        // The shared pointer keeps the listing, and so the entry found in it, alive until enter
        // has finished.
        if (listing_of(m.dos.files.listings, out.fd.fd, listing) != 0) return dos_error::PATH_NOT_FOUND;
        const ListedEntry* entry = listing->find(names[i]);
        if (!entry) return dos_error::PATH_NOT_FOUND;
        if (uint16_t error = enter(out, *entry)) return error;
    }
    return 0;
}

int examine_entry(const HostDir& dir, const ListedEntry& entry, EntryTarget& out) {
    struct stat st{};
    // The one failure reported, as a positive errno: the entry itself cannot be examined. A link
    // that cannot be followed still returns 0, as BadLink.
    if (::fstatat(dir.fd.fd, entry.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    out.link = S_ISLNK(st.st_mode);
    if (!out.link) {
        out.st = st;
        out.kind = kind_of(st);
        return 0;
    }
    int target = resolve_link(dir, entry.host);
    if (target >= 0 && ::fstat(target, &out.st) == 0) {
        // Ownership of the descriptor passes to the caller, who can go on using the very file that
        // was examined.
        out.target.reset(target);
        out.kind = kind_of(out.st);
        return 0;
    }
    if (target >= 0) ::close(target);
    // A bad link keeps its own times but gets size 0, since a link's own size is the length of its
    // target text.
    out.st = st;
    out.st.st_size = 0;
    out.kind = EntryKind::BadLink;
    return 0;
}

// Returns a descriptor or a negative errno, where examine_entry returns a positive one.
int open_entry(const HostDir& dir, const ListedEntry& entry, int flags) {
    if (entry.type != DT_LNK) {
        int fd = ::openat(dir.fd.fd, entry.host.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        // ELOOP shows that the name is a link after all, whatever the listing said, so it goes on
        // to be resolved beneath the root.
        if (fd >= 0 || errno != ELOOP) return fd >= 0 ? fd : -errno;
    }
    int target = resolve_link(dir, entry.host);
    if (target < 0) return target;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", target);
    // Opening through /proc reopens the file already resolved, now with the caller's access, so
    // the path is not walked a second time. O_CREAT is dropped because the file exists.
    int fd = ::open(link, (flags & ~O_CREAT) | O_CLOEXEC);
    // Saved before close, which may change errno.
    int err = errno;
    ::close(target);
    return fd >= 0 ? fd : -err;
}

uint16_t locate(Machine& m, std::string_view text, Located& out, bool write) {
    if (uint16_t error = parse_dos_path(m, text, true, out.path)) return error;
    // No names means the root itself, which has no entry in a parent; a trailing separator leaves
    // no final name to look up.
    if (out.path.names.empty() || (!text.empty() && separator(text.back()))) {
        // Still ask about a drive that is not ready, as DOS reads it before it fails.
        HostDir root;
        if (uint16_t error = open_drive_root(m, out.path.drive, root, write)) return error;
        return dos_error::PATH_NOT_FOUND;
    }
    for (size_t i = 0; i + 1 < out.path.names.size(); ++i)
        if (has_wildcards(out.path.names[i])) return dos_error::PATH_NOT_FOUND;
    out.name = out.path.names.back();
    if (uint16_t error = open_dos_dir(m, out.path.drive, out.path.names, out.path.names.size() - 1, out.dir, write))
        return error;
    if (int err = listing_of(m.dos.files.listings, out.dir.fd.fd, out.listing)) return dos_error_from_errno(err);
    // Points into out.listing and is valid while that is held. Null is not an error here: the
    // pattern has wildcards, or the name does not exist yet, and the caller decides what that
    // means.
    out.entry = has_wildcards(out.name) ? nullptr : out.listing->find(out.name);
    return 0;
}

}  // namespace machine
