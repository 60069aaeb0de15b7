#include "machine/hostfs/dos_paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>

#include "machine/dosdefs/dos_errors.hpp"
#include "machine/drivefs/drive_fs.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr int MAX_LINK_HOPS = 40;  // as the host's own limit on a chain of symlinks

// Reads the path back from the descriptor's /proc link. A failure gives an empty string, which
// below() takes as a root that holds nothing.
std::string fd_path(int fd) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(proc_fd_path(fd).c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// path below root, when it lies there: "" for the root itself.
std::optional<std::string> below(const std::string& path, const std::string& root) {
    // Without this test an empty root would count as a prefix of every absolute path, and all of
    // the host would seem to lie inside the drive.
    if (root.empty()) return std::nullopt;
    // The root "/" already ends in the slash that the general test looks for after the root:
    // "/etc" gives "etc".
    if (root == "/") return path.size() > 1 ? std::optional(path.substr(1)) : std::optional(std::string());
    if (path == root) return std::string();
    // The slash after the prefix is required so that "/srv/dosx" is not taken to lie below
    // "/srv/dos"; "/srv/dos/a/b" gives "a/b".
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
        return path.substr(root.size() + 1);
    return std::nullopt;
}

// Empty parts are dropped, so "a//b/" gives "a" and "b", and an empty string gives no parts.
std::vector<std::string> split_host(const std::string& rel) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        if (end > start) parts.push_back(rel.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Worked out on first need and kept in dir until open_drive_root clears it. A failed lookup stays
// empty and is tried again at the next call.
const std::string& root_real(const HostDir& dir) {
    if (dir.root_real.empty()) dir.root_real = fd_path(dir.root->fd);
    return dir.root_real;
}

// A walk starts from a duplicate, so that moving on may close its descriptor without closing the
// one dir still uses.
int dup_fd(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// The directory at a physical path below the root, opened one name at a time with no symlink
// followed; -errno.
int open_physical(const HostDir& dir, const std::vector<std::string>& at) {
    UniqueFd cur(dup_fd(dir.root->fd));
    if (!cur) return -errno;
    for (const std::string& name : at) {
        // The names come from a path already free of symlinks. One put in their place since then
        // makes the open fail instead of leading elsewhere.
        int fd = ::openat(cur.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return -errno;
        cur.reset(fd);
    }
    return cur.release();
}

// Follows the symlink name in dir to what it finally names, one component at a time beneath
// the drive's root: ".." never above the root, an absolute target only when it lies inside
// the drive (and then from the root), at most MAX_LINK_HOPS links. An O_PATH descriptor and
// the target's physical path below the root; -EXDEV when the chain leads outside, -ELOOP for
// too many links, another -errno when it dangles.
int resolve_link(const HostDir& dir, const std::string& name, std::vector<std::string>* physical) {
    // at is kept as the physical path of cur throughout the loop: a step that moves one must move
    // the other, or a later ".." would open the wrong directory.
    std::vector<std::string> at = dir.physical;
    UniqueFd cur(dup_fd(dir.fd.fd));
    if (!cur) return -errno;
    std::deque<std::string> todo{name};
    UniqueFd file;  // a last component that is no directory
    int hops = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (at.empty()) return -EXDEV;
            at.pop_back();
            // The parent is reached by walking down from the root again, not by opening "..",
            // which could lead outside if the directory had been moved on the host. From A/B, ".."
            // opens A.
            int fd = open_physical(dir, at);
            if (fd < 0) return fd;
            cur.reset(fd);
            continue;
        }
        // With O_PATH and O_NOFOLLOW a symlink is opened itself, so the type test and the reading
        // of its target look at the same object.
        UniqueFd object(::openat(cur.fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st{};
        if (!object || ::fstat(object.fd, &st) != 0) return -errno;
        if (S_ISLNK(st.st_mode)) {
            if (++hops > MAX_LINK_HOPS) return -ELOOP;
            char buffer[PATH_MAX];
            ssize_t n = ::readlinkat(object.fd, "", buffer, sizeof buffer - 1);
            if (n <= 0) return n < 0 ? -errno : -ENOENT;
            std::string target(buffer, static_cast<size_t>(n));
            if (target[0] == '/') {
                // The root may have been given through a symlink, so a target may be written with
                // either its real path or the given one; both are tried.
                std::optional<std::string> inside = below(target, root_real(dir));
                if (!inside) inside = below(target, dir.root_given);
                if (!inside) return -EXDEV;
                target = *inside;
                at.clear();
                cur.reset(dup_fd(dir.root->fd));
                if (!cur) return -errno;
            }
            std::vector<std::string> parts = split_host(target);
            // The target's parts go before the names still to do. With "c" left, a link to "../b"
            // makes the list "..", "b", "c". The link's own name was never added to at, so a
            // relative target starts from the link's directory.
            todo.insert(todo.begin(), parts.begin(), parts.end());
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            // Only the last component may be something other than a directory.
            if (!todo.empty()) return -ENOTDIR;
            at.push_back(part);
            file = std::move(object);
            break;
        }
        at.push_back(std::move(part));
        cur = std::move(object);
    }
    if (physical) *physical = std::move(at);
    return file ? file.release() : cur.release();
}

// One step of the walk: into the directory the entry stands for.
uint16_t enter(HostDir& dir, const ListedEntry& entry) {
    if (entry.type == DT_DIR) {
        int fd = ::openat(dir.fd.fd, entry.host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            dir.fd.reset(fd);
            dir.physical.push_back(entry.host);
            dir.listed.push_back(entry.host);
            return 0;
        }
        // These two errors mean the entry is no longer the directory the listing showed, perhaps a
        // symlink now, so it is examined afresh below.
        if (errno != ENOTDIR && errno != ELOOP) return dos_error::PATH_NOT_FOUND;
    }
    EntryTarget t;
    if (examine_entry(dir, entry, t) != 0 || t.kind != EntryKind::Directory) return dos_error::PATH_NOT_FOUND;
    // From here the two paths may differ: physical takes the target's real place, while listed
    // gets the name of the link, as the program sees it.
    if (t.link) {
        dir.physical = std::move(t.physical);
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

// Whether the user may not read and search the directory (a drive's root that cannot be
// read is a disk that is not ready).
bool closed_to_user(int dir_fd, const char* path) {
    return ::faccessat(dir_fd, path, R_OK | X_OK, AT_EACCESS) != 0 && errno == EACCES;
}

}  // namespace

namespace {

// Finds the drive's root from its path and keeps it open (O_PATH) until the program next waits
// for a key or runs a child, as a host program keeps its working directory: a root renamed,
// replaced or removed meanwhile is noticed at the first call after that. While the path leads
// to no directory the user may read and search, the drive is not ready and INT 24h decides. 0
// or a DOS error code.
uint16_t look_at_root(Machine& m, int drive, bool write) {
    for (;;) {
        Drive* d = drive_at(m, drive);
        if (!d) return dos_error::INVALID_DRIVE;
        KeptRoot& kept = m.drives.host.roots[static_cast<size_t>(drive)];
        if (kept.fd) return 0;
        int fd = ::open(d->host_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT && errno != ENOTDIR) return dos_error_from_errno(errno);
            if (uint16_t error = ask_not_ready(m, drive, write)) return error;
            continue;
        }
        // A root the user may not read and search is a disk that cannot be read: not ready,
        // as a vanished one is, and not an empty directory.
        if (closed_to_user(fd, ".")) {
            ::close(fd);
            if (uint16_t error = ask_not_ready(m, drive, write)) return error;
            continue;
        }
        kept.fd = std::make_shared<UniqueFd>(fd);
        return 0;
    }
}

}  // namespace

uint16_t open_drive_root(Machine& m, int drive, HostDir& out, bool write) {
    if (uint16_t error = look_at_root(m, drive, write)) return error;
    const KeptRoot& kept = m.drives.host.roots[static_cast<size_t>(drive)];
    out.root = kept.fd;
    out.fd.borrow(kept.fd->fd);
    out.root_real.clear();
    out.root_given = drive_at(m, drive)->host_root;
    out.physical.clear();
    out.listed.clear();
    return 0;
}

uint16_t check_drive_ready(Machine& m, int drive, bool write) { return look_at_root(m, drive, write); }

uint16_t open_dos_dir(Machine& m, int drive, const std::vector<DosKey>& names, size_t count, HostDir& out,
                      bool write) {
    if (uint16_t error = open_drive_root(m, drive, out, write)) return error;
    for (size_t i = 0; i < count; ++i) {
        std::shared_ptr<const DirListing> listing;
        if (listing_of(m.drives.host.listings, out.fd.fd, listing, ListingUse::Lookup) != 0)
            return dos_error::PATH_NOT_FOUND;
        const ListedEntry* entry = listing->find(names[i]);
        if (!entry) return dos_error::PATH_NOT_FOUND;
        if (uint16_t error = enter(out, *entry)) return error;
    }
    return 0;
}

int examine_entry(const HostDir& dir, const ListedEntry& entry, EntryTarget& out) {
    struct stat st{};
    // The errno is returned as a positive number here, unlike the negative ones of resolve_link
    // and open_entry.
    if (::fstatat(dir.fd.fd, entry.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    out.link = S_ISLNK(st.st_mode);
    if (!out.link) {
        out.st = st;
        out.kind = kind_of(st);
        return 0;
    }
    int target = resolve_link(dir, entry.host, &out.physical);
    if (target >= 0 && ::fstat(target, &out.st) == 0) {
        out.target.reset(target);
        out.kind = kind_of(out.st);
        return 0;
    }
    if (target >= 0) ::close(target);
    // A link that dangles or leads outside is still a success for the caller: it is described by
    // its own stat, with size 0.
    out.st = st;
    out.st.st_size = 0;
    out.kind = EntryKind::BadLink;
    return 0;
}

int open_entry(const HostDir& dir, const ListedEntry& entry, int flags) {
    if (entry.type != DT_LNK) {
        int fd = ::openat(dir.fd.fd, entry.host.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        // ELOOP means a symlink has taken the entry's place since it was listed, so it is resolved
        // like a listed link.
        if (fd >= 0 || errno != ELOOP) return fd >= 0 ? fd : -errno;
    }
    int target = resolve_link(dir, entry.host, nullptr);
    if (target < 0) return target;
    // An O_PATH descriptor cannot be read or written, so the target is opened again through /proc.
    // That path is itself a link, hence no O_NOFOLLOW here; O_CREAT is dropped because the target
    // already exists.
    int fd = ::open(proc_fd_path(target).c_str(), (flags & ~O_CREAT) | O_CLOEXEC);
    // Saved before the close, which could change errno.
    int err = errno;
    ::close(target);
    return fd >= 0 ? fd : -err;
}

uint16_t locate(Machine& m, std::string_view text, Located& out, bool write) {
    if (uint16_t error = parse_call_path(m, text, write, out.path)) return error;
    return locate_path(m, out.path, out, write);
}

uint16_t locate_path(Machine& m, const DosPath& path, Located& out, bool write, ListingUse use) {
    if (&out.path != &path) out.path = path;
    out.name = out.path.names.back();
    if (uint16_t error = open_dos_dir(m, out.path.drive, out.path.names, out.path.names.size() - 1, out.dir, write))
        return error;
    if (int err = listing_of(m.drives.host.listings, out.dir.fd.fd, out.listing, use))
        return dos_error_from_errno(err);
    out.entry = has_wildcards(out.name) ? nullptr : out.listing->find(out.name);
    return 0;
}

}  // namespace machine
