// Host directories under the drive interface: readiness, directories, entries (make and
// remove a directory, delete, attributes, rename), the disk figures and the label. DOS's rules
// are the kernel's own, whoever runs it: read-only files are not deleted, non-empty
// directories not removed, renames never replace and never copy.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <optional>

#include "machine/dosdefs/dos_errors.hpp"
#include "machine/dosdefs/dos_time.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/hostfs/disk_figures.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/hostfs/host_drive_fs.hpp"
#include "machine/hostfs/host_names.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr uint8_t RENAME = 0x56;

bool read_only(const EntryTarget& t) { return t.kind == EntryKind::Regular && !(t.st.st_mode & S_IWUSR); }

// Attributes kept in memory belong to the inode: once its last name goes, a new file that
// reuses the inode must not inherit them.
void forget_memory_attributes(HostState& files, const struct stat& st) {
    if (st.st_nlink <= 1 || S_ISDIR(st.st_mode)) files.memory_attributes.erase({st.st_dev, st.st_ino});
}

// A host path below the root as an absolute path, for lexical arithmetic.
std::filesystem::path below_root(const std::vector<std::string>& names) {
    std::filesystem::path p = "/";
    for (const std::string& n : names) p /= n;
    return p;
}

constexpr size_t MOVED_LINKS_KEPT = 64;

// A link that gives its target relative to its own directory leads elsewhere once moved: it is
// made anew where it goes with its words seen from there (so a link to a link stays one), else
// its words as they are (its file went there first), else the path from there to the file it
// leads to; each is kept only if it leads, within the drive, to the same file. The old one is then removed (when that fails, the new one goes
// again). No link is ever replaced.
uint16_t move_relative_link(HostState& files, const Located& from, const Located& to, const EntryTarget& t,
                            const std::string& words, const std::string& host) {
    std::filesystem::path there = below_root(to.dir.physical);
    std::string own = (below_root(from.dir.physical) / words).lexically_normal().lexically_relative(there).string();
    std::string resolved = below_root(t.physical).lexically_relative(there).string();
    std::string made;
    for (const std::string& target : {own, words, resolved}) {
        if (target.empty()) continue;
        if (::symlinkat(target.c_str(), to.dir.fd.fd, host.c_str()) != 0) return dos_error_from_errno(errno, RENAME);
        EntryTarget now;
        if (examine_entry(to.dir, ListedEntry{host, to.name, DT_LNK}, now) == 0 && now.kind == t.kind &&
            now.st.st_dev == t.st.st_dev && now.st.st_ino == t.st.st_ino) {
            made = target;
            break;
        }
        ::unlinkat(to.dir.fd.fd, host.c_str(), 0);
    }
    if (made.empty()) return dos_error::ACCESS_DENIED;
    if (::unlinkat(from.dir.fd.fd, from.entry->host.c_str(), 0) != 0) {
        int error = errno;
        ::unlinkat(to.dir.fd.fd, host.c_str(), 0);
        return dos_error_from_errno(error, RENAME);
    }
    if (files.moved_links.size() == MOVED_LINKS_KEPT) files.moved_links.erase(files.moved_links.begin());
    files.moved_links.push_back(MovedLink{to.path.drive, to.dir.physical, host, made,
                                          (there / made).lexically_normal().string()});
    return 0;
}

// After an entry moved from old_path to the directory to as host: the links made anew for
// moves that stand there and lead to where it was lead to where it is now (if they still hold
// the words they were made with).
void follow_moved_links(HostState& files, int drive, const std::string& old_path, const Located& to,
                        const std::string& host) {
    std::filesystem::path there = below_root(to.dir.physical);
    for (MovedLink& link : files.moved_links) {
        if (link.drive != drive || link.leads_to != old_path || link.dir != to.dir.physical) continue;
        char text[PATH_MAX];
        ssize_t n = ::readlinkat(to.dir.fd.fd, link.host.c_str(), text, sizeof text);
        if (n <= 0 || std::string_view(text, static_cast<size_t>(n)) != link.text) continue;
        std::string words = host;
        if (::unlinkat(to.dir.fd.fd, link.host.c_str(), 0) != 0) continue;
        if (::symlinkat(words.c_str(), to.dir.fd.fd, link.host.c_str()) != 0) {
            (void)!::symlinkat(link.text.c_str(), to.dir.fd.fd, link.host.c_str());
            continue;
        }
        link.text = words;
        link.leads_to = (there / host).lexically_normal().string();
    }
}

// The words of the entry when it is a symlink inside the drive whose target is a relative path.
std::optional<std::string> relative_link_words(const Located& at, const EntryTarget& t) {
    if (!t.link || t.kind == EntryKind::BadLink) return std::nullopt;
    char text[PATH_MAX];
    ssize_t n = ::readlinkat(at.dir.fd.fd, at.entry->host.c_str(), text, sizeof text);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof text) || text[0] == '/') return std::nullopt;
    return std::string(text, static_cast<size_t>(n));
}

// The kept listings after a rename: one change where both names are in one directory, else
// a name gone from one and one added to the other. The entry renamed is read before either
// listing changes.
void note_rename(ListingCache& listings, Located& from, Located& to, const std::string& host) {
    std::string old_host = from.entry->host;
    uint8_t type = from.entry->type;
    struct stat a{}, b{};
    bool one_directory = ::fstat(from.dir.fd.fd, &a) == 0 && ::fstat(to.dir.fd.fd, &b) == 0 && a.st_dev == b.st_dev &&
                         a.st_ino == b.st_ino;
    from.entry = to.entry = nullptr;
    if (one_directory) {
        from.listing.reset();
        apply_own_change(listings, to.dir.fd.fd, std::move(to.listing), OwnChange{old_host, host, type, to.name});
        return;
    }
    apply_own_change(listings, from.dir.fd.fd, std::move(from.listing), OwnChange{old_host, {}, 0, {}});
    apply_own_change(listings, to.dir.fd.fd, std::move(to.listing), OwnChange{{}, host, type, to.name});
}

constexpr uint32_t SECTOR_BYTES = 512;

}  // namespace

uint16_t host_ready(Machine& m, int drive, bool write) { return check_drive_ready(m, drive, write); }

// Each write reached the host when it was made: only the kept root goes, and the searches'
// open directories (find-next opens them again).
void host_release(Machine& m, int drive) {
    m.drives.host.roots[static_cast<size_t>(drive)] = KeptRoot{};
    m.drives.host.snapshots.clear();
}

// A directory the host will not let this process read and search is no directory to change
// to: it could only show as an empty one.
uint16_t host_check_directory(Machine& m, int drive, const std::vector<DosKey>& names) {
    HostDir dir;
    if (uint16_t error = open_dos_dir(m, drive, names, names.size(), dir)) return error;
    if (::faccessat(dir.fd.fd, ".", R_OK | X_OK, AT_EACCESS) != 0 && errno == EACCES) return dos_error::PATH_NOT_FOUND;
    return 0;
}

// A new directory is created in lower case.
uint16_t host_make_directory(Machine& m, const DosPath& path) {
    Located at;
    if (uint16_t error = locate_path(m, path, at, true)) return error;
    if (at.entry) return dos_error::ACCESS_DENIED;
    if (!fits_as_directory(at.path.names)) return dos_error::PATH_NOT_FOUND;
    std::string host = new_host_name(at.name);
    if (::mkdirat(at.dir.fd.fd, host.c_str(), 0777) != 0) return dos_error_from_errno(errno);
    apply_own_change(m.drives.host.listings, at.dir.fd.fd, std::move(at.listing), OwnChange{{}, host, DT_DIR, at.name});
    return 0;
}

// An empty directory that is no drive's current directory.
uint16_t host_remove_directory(Machine& m, const DosPath& path) {
    Located at;
    if (uint16_t error = locate_path(m, path, at, true)) return error;
    if (!at.entry) return dos_error::PATH_NOT_FOUND;
    EntryTarget t;
    if (examine_entry(at.dir, *at.entry, t) != 0 || t.kind != EntryKind::Directory) return dos_error::PATH_NOT_FOUND;
    if (t.link) return dos_error::ACCESS_DENIED;
    if (holds_current(m, at.path.drive, at.path.names)) return dos_error::CURRENT_DIRECTORY;
    if (::unlinkat(at.dir.fd.fd, at.entry->host.c_str(), AT_REMOVEDIR) != 0) return dos_error_from_errno(errno);
    forget_memory_attributes(m.drives.host, t.st);
    forget_listing(m.drives.host.listings, t.st);  // a directory made later may get its inode
    OwnChange change{at.entry->host, {}, 0, {}};
    apply_own_change(m.drives.host.listings, at.dir.fd.fd, std::move(at.listing), change);
    return 0;
}

// A symlink entry is removed itself, never its target, and whatever its target's attributes:
// the link is no read-only file of its own.
uint16_t host_delete_file(Machine& m, const DosPath& path) {
    Located at;
    if (uint16_t error = locate_path(m, path, at, true)) return error;
    if (!at.entry) return dos_error::FILE_NOT_FOUND;
    EntryTarget t;
    if (int err = examine_entry(at.dir, *at.entry, t)) return dos_error_from_errno(err);
    if (t.kind == EntryKind::Directory || t.kind == EntryKind::Device || (!t.link && read_only(t)))
        return dos_error::ACCESS_DENIED;
    // A file open under a handle stays, whatever path reaches it (another drive, a link to its
    // directory, a hard link): a copy onto itself can never take its source away.
    if (!t.link && open_under_handle(m.drives.files, t.st)) return dos_error::ACCESS_DENIED;
    if (::unlinkat(at.dir.fd.fd, at.entry->host.c_str(), 0) != 0) return dos_error_from_errno(errno);
    if (!t.link) forget_memory_attributes(m.drives.host, t.st);
    OwnChange change{at.entry->host, {}, 0, {}};
    apply_own_change(m.drives.host.listings, at.dir.fd.fd, std::move(at.listing), change);
    return 0;
}

uint16_t host_get_attributes(Machine& m, const DosPath& path, uint8_t& out) {
    Located at;
    if (uint16_t error = locate_path(m, path, at, true)) return error;
    if (!at.entry) return dos_error::FILE_NOT_FOUND;
    EntryTarget t;
    if (int err = examine_entry(at.dir, *at.entry, t)) return dos_error_from_errno(err);
    HostState& files = m.drives.host;
    out = t.target ? read_attributes(files, t.target.fd, "", t.st, t.kind, at.entry->host)
                   : read_attributes(files, at.dir.fd.fd, at.entry->host.c_str(), t.st, t.kind, at.entry->host);
    return 0;
}

uint16_t host_set_attributes(Machine& m, const DosPath& path, uint16_t attributes) {
    Located at;
    if (uint16_t error = locate_path(m, path, at, true)) return error;
    if (!at.entry) return dos_error::FILE_NOT_FOUND;
    EntryTarget t;
    if (int err = examine_entry(at.dir, *at.entry, t)) return dos_error_from_errno(err);
    constexpr uint16_t SETTABLE = attr::READ_ONLY | attr::HIDDEN | attr::SYSTEM | attr::ARCHIVE;
    if (attributes & ~SETTABLE) return dos_error::ACCESS_DENIED;
    // A link's attributes are its target's, shown through it but never changed through it.
    if (t.kind == EntryKind::Device || t.link) return dos_error::ACCESS_DENIED;
    if (t.kind == EntryKind::Regular && open_under_handle(m.drives.files, t.st)) return dos_error::ACCESS_DENIED;
    int flags = O_RDONLY | O_NONBLOCK | (t.kind == EntryKind::Directory ? O_DIRECTORY : 0);
    int fd = open_entry(at.dir, *at.entry, flags);
    if (fd < 0) return dos_error_from_errno(-fd);
    UniqueFd object(fd);
    return write_attributes(m.drives.host, *drive_at(m, at.path.drive), fd, at.entry->host,
                            static_cast<uint8_t>(attributes));
}

// Files move between directories of a drive; directories are renamed in place. A name that
// keeps its DOS name keeps its host name where that gets the same DOS name in the directory
// it goes to (and takes none from another file); any other new name is lower case.
uint16_t host_rename(Machine& m, const DosPath& from_path, const DosPath& to_path) {
    Located from, to;
    if (uint16_t error = locate_path(m, from_path, from, true)) return error;
    if (!from.entry) return dos_error::FILE_NOT_FOUND;
    if (uint16_t error = locate_path(m, to_path, to, true)) return error;
    if (to.entry) return dos_error::ACCESS_DENIED;
    EntryTarget t;
    if (int err = examine_entry(from.dir, *from.entry, t)) return dos_error_from_errno(err, RENAME);
    if (t.kind == EntryKind::Device) return dos_error::ACCESS_DENIED;
    if (t.kind == EntryKind::Directory && !fits_as_directory(to.path.names)) return dos_error::PATH_NOT_FOUND;
    if (t.kind == EntryKind::Directory && !t.link) {
        std::vector<DosKey> from_parent(from.path.names.begin(), from.path.names.end() - 1);
        std::vector<DosKey> to_parent(to.path.names.begin(), to.path.names.end() - 1);
        if (from_parent != to_parent || holds_current(m, from.path.drive, from.path.names))
            return dos_error::ACCESS_DENIED;
    }
    bool keeps_host = to.name == from.name && takes_name_alone(*to.listing, from.entry->host, to.name);
    std::string host = keeps_host ? from.entry->host : new_host_name(to.name);
    std::string old_path = (below_root(from.dir.physical) / from.entry->host).lexically_normal().string();
    std::optional<std::string> words;
    if (from.dir.physical != to.dir.physical) words = relative_link_words(from, t);
    if (words) {
        if (uint16_t error = move_relative_link(m.drives.host, from, to, t, *words, host)) return error;
    } else if (::renameat2(from.dir.fd.fd, from.entry->host.c_str(), to.dir.fd.fd, host.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL || t.kind == EntryKind::Directory) return dos_error_from_errno(errno, RENAME);
        // A file system without RENAME_NOREPLACE: a new link and the old one removed, which
        // can never replace a file either.
        if (::linkat(from.dir.fd.fd, from.entry->host.c_str(), to.dir.fd.fd, host.c_str(), 0) != 0)
            return dos_error_from_errno(errno, RENAME);
        if (::unlinkat(from.dir.fd.fd, from.entry->host.c_str(), 0) != 0) {
            // The file keeps its old name alone rather than two.
            int error = errno;
            ::unlinkat(to.dir.fd.fd, host.c_str(), 0);
            return dos_error_from_errno(error, RENAME);
        }
    }
    note_rename(m.drives.host.listings, from, to, host);
    if (!m.drives.host.moved_links.empty() && from.dir.physical != to.dir.physical)
        follow_moved_links(m.drives.host, to.path.drive, old_path, to, host);
    return 0;
}

namespace {

// More than one DOS call can take of its disk's free space beside the data it writes (the end
// of that in its file: DriveState::write_ends): the directory, extent and attribute blocks of a
// file made or changed, ext4's preallocation of a file's next blocks (at most 8 MiB, also when
// it comes at writeback; clusters of up to a few MiB), a huge page of tmpfs. Only half the
// margin is let go, for what the host still owes to writes before the answer.
constexpr uint64_t CALL_TAKES_AT_MOST = uint64_t{64} << 20;

// File systems whose free count falls only with what is allocated in them, by at most the
// above a call: ext2/3/4 and tmpfs. Elsewhere (btrfs's chunks, xfs's speculative preallocation,
// network file systems) one call can take more, and each answer asks the host.
bool free_count_follows_writes(const struct statfs& fs) {
    constexpr unsigned long EXT4 = 0xEF53, TMPFS = 0x01021994;
    auto type = static_cast<unsigned long>(fs.f_type);
    return type == EXT4 || type == TMPFS;
}

// Whether the free count is saturated still: since that answer, the calls made (each number
// counts a call twice) and what they wrote cannot have taken half the margin. Kept only while
// the root is (until the next key wait or child run).
bool still_saturated(const Machine& m, const KeptRoot::SaturatedSpace& kept) {
    uint64_t calls = (m.drives.call_number - kept.call_number) / 2 + 1;
    uint64_t taken = (m.drives.write_ends - kept.written);
    uint64_t bound = calls > kept.margin / CALL_TAKES_AT_MOST ? kept.margin : calls * CALL_TAKES_AT_MOST + taken;
    return bound <= kept.margin / 2;
}

}  // namespace

// The host's figures (disk_figures), or the fixed figures given for the drive. A saturated
// answer is given again without asking the host while the machine's own calls since cannot
// have changed it: the same answer as the host's.
uint16_t host_free_space(Machine& m, int drive, DiskSpace& out) {
    HostDir root;
    if (uint16_t error = open_drive_root(m, drive, root)) return error;
    Drive* d = drive_at(m, drive);
    KeptRoot& kept = m.drives.host.roots[static_cast<size_t>(drive)];
    uint32_t cluster = 0;
    if (d->geometry) {
        cluster = d->geometry->cluster_bytes;
        out.total_clusters = d->geometry->total_clusters;
        out.free_clusters = d->geometry->free_clusters;
    } else if (kept.space && still_saturated(m, *kept.space)) {
        cluster = kept.space->cluster_bytes;
        out.total_clusters = kept.space->total_clusters;
        out.free_clusters = 65535;
    } else {
        struct statfs fs{};
        if (::fstatfs(root.fd.fd, &fs) != 0) return dos_error_from_errno(errno);
        uint64_t block = fs.f_frsize ? static_cast<uint64_t>(fs.f_frsize) : static_cast<uint64_t>(fs.f_bsize);
        DiskFigures figures = host_disk_figures(block, fs.f_blocks, fs.f_bavail);
        cluster = figures.cluster_bytes;
        out.total_clusters = figures.total_clusters;
        out.free_clusters = figures.free_clusters;
        kept.space.reset();
        if (uint64_t margin = saturation_margin(block, fs.f_blocks, fs.f_bavail); margin && free_count_follows_writes(fs))
            kept.space = KeptRoot::SaturatedSpace{cluster, out.total_clusters, margin, m.drives.call_number,
                                                  m.drives.write_ends};
    }
    out.sectors_per_cluster = static_cast<uint16_t>(cluster / SECTOR_BYTES);
    out.bytes_per_sector = SECTOR_BYTES;
    return 0;
}

// The label given for the drive, dated as its root directory.
uint16_t host_label(Machine& m, int drive, std::optional<VolumeLabel>& out) {
    out.reset();
    HostDir root;
    if (uint16_t error = open_drive_root(m, drive, root)) return error;
    Drive* d = drive_at(m, drive);
    if (d->label.empty()) return 0;
    VolumeLabel label;
    label.text = d->label;
    struct stat st{};
    if (::fstat(root.fd.fd, &st) == 0) dos_date_time(st.st_mtim, label.date, label.time);
    out = label;
    return 0;
}

}  // namespace machine
