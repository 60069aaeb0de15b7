#include "machine/fatimage/fat_volume.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace machine {

namespace {

constexpr int ABSENT = -1, NOT_REGULAR = -2;

bool same_times(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether the kept figures and FAT still stand for the image as st shows it.
bool kept_holds(const FatKept& k, const struct stat& st) {
    return k.valid && k.size == st.st_size && same_times(k.mtime, st.st_mtim) && same_times(k.ctime, st.st_ctim);
}

void keep_stamp(FatKept& k, const struct stat& st) {
    k.size = st.st_size;
    k.mtime = st.st_mtim;
    k.ctime = st.st_ctim;
}

bool refused_for_permission(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// The image file path names now, opened for reading and writing where it can be (else for
// reading only); non-blocking, so that no FIFO put in its place can hold the open. 0, an
// errno, ABSENT or NOT_REGULAR.
int open_image(const std::string& path, UniqueFd& out, bool& read_only, struct stat& st) {
    constexpr int FLAGS = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    read_only = false;
    int fd = ::open(path.c_str(), O_RDWR | FLAGS);
    if (fd < 0 && refused_for_permission(errno)) {
        read_only = true;
        fd = ::open(path.c_str(), O_RDONLY | FLAGS);
    }
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ABSENT : errno == EISDIR ? NOT_REGULAR : errno;
    out.reset(fd);
    if (::fstat(fd, &st) != 0) return errno;
    // An image without its owner's write bit is a write-protected disk, whoever runs the
    // machine: root would be let write it.
    if (!(st.st_mode & S_IWUSR)) read_only = true;
    return S_ISREG(st.st_mode) ? 0 : NOT_REGULAR;
}

// Looks at the image from its path, once after each release: opens it when it is closed,
// and anew when the file has reappeared or its inode changed; what is kept of it stands only
// while its size and times are what this run left. Until the next release the image is taken
// as that look found it. Damage seen stops writes for as long as the file is the same one.
uint16_t open_current(FatVolume& v) {
    if (v.looked && v.fd) return 0;
    struct stat now{};
    if (v.fd && (::stat(v.path.c_str(), &now) != 0 || !S_ISREG(now.st_mode))) {
        v.fd.reset();
        return FAT_NOT_READY;
    }
    if (!v.fd || v.id != DevIno{now.st_dev, now.st_ino}) {
        v.fd.reset();
        UniqueFd fd;
        bool read_only = false;
        if (int err = open_image(v.path, fd, read_only, now)) return err < 0 ? FAT_NOT_READY : dos_error_from_errno(err);
        if (v.id != DevIno{now.st_dev, now.st_ino}) v.writes_refused = false, v.kept.valid = false;
        v.fd = std::move(fd);
        v.id = DevIno{now.st_dev, now.st_ino};
        v.read_only = read_only;
    }
    if (!kept_holds(v.kept, now)) v.kept.valid = false;
    v.seen = now;
    v.looked = true;
    return 0;
}

// After this run's own writes: the kept figures take the image's new size and times, as they
// are what the run left.
void settle(FatVolume& v) {
    if (!v.written) return;
    v.written = false;
    struct stat st{};
    if (!v.kept.valid || !v.fd || ::fstat(v.fd.fd, &st) != 0 || DevIno{st.st_dev, st.st_ino} != v.id) {
        v.kept.valid = false;
        return;
    }
    keep_stamp(v.kept, st);
}

}  // namespace

void fat_release(FatVolume& v, bool in_use) {
    settle(v);
    v.looked = false;
    if (!in_use) v.fd.reset();
}

std::string fat_check_image(const std::string& path) {
    UniqueFd fd;
    bool read_only = false;
    struct stat st{};
    if (int err = open_image(path, fd, read_only, st))
        return err == ABSENT ? "it does not exist" : err == NOT_REGULAR ? "it is not a regular file" : std::strerror(err);
    uint8_t boot[BOOT_SECTOR_BYTES];
    int err = read_at(fd.fd, 0, boot, sizeof boot);
    if (err < 0) return "it is too short to hold a file system";
    if (err) return std::strerror(err);
    FatGeometry g;
    return read_geometry(boot, static_cast<uint64_t>(st.st_size), g);
}

bool fat_ready(FatVolume& v) { return open_current(v) != FAT_NOT_READY; }

uint16_t fat_mount(FatVolume& v, FatMount& out, bool write) {
    if (uint16_t error = open_current(v)) return error;
    out.volume = &v;
    out.fd = v.fd.fd;
    if (write && v.read_only) return dos_error::ACCESS_DENIED;
    if (write && v.writes_refused) return FAT_DAMAGED;
    if (v.kept.valid && !v.kept.lent) {
        out.geometry = v.kept.geometry;
        out.table = std::move(v.kept.table);
        out.borrowed = v.kept.lent = true;
        return 0;
    }
    // Read afresh. A mount made while another has the kept FAT (which could then write too)
    // drops what is kept and keeps nothing of its own.
    v.kept.valid = false;
    ++v.generation;
    const struct stat& st = v.seen;
    uint8_t boot[BOOT_SECTOR_BYTES];
    if (int err = read_at(out.fd, 0, boot, sizeof boot))
        return err < 0 ? fat_damaged(out, IMAGE_CUT_SHORT) : dos_error_from_errno(err);
    std::string why = read_geometry(boot, static_cast<uint64_t>(st.st_size), out.geometry);
    if (!why.empty()) return fat_damaged(out, why);
    int io_error = 0;
    if (const char* damage = fat_load(out.fd, out.geometry, out.table, io_error)) return fat_damaged(out, damage);
    if (io_error) return dos_error_from_errno(io_error);
    // Kept with the figures the image showed when it was looked at (this run's writes since
    // then retake them at the release): a change by another program shows as different
    // figures at the next look.
    if (v.kept.lent) return 0;
    v.kept = FatKept{};
    v.kept.valid = true;
    v.kept.geometry = out.geometry;
    keep_stamp(v.kept, st);
    out.borrowed = v.kept.lent = true;
    return 0;
}

// The table goes back with any changes not yet written: they are a handle's, held until its
// entry is written, or an operation's that failed before its commit (written by the next).
FatMount::~FatMount() {
    if (!borrowed) return;
    FatKept& k = volume->kept;
    k.lent = false;
    if (k.valid) k.table = std::move(table);
}

uint16_t fat_damaged(FatMount& m, std::string_view what) {
    m.volume->writes_refused = true;
    m.volume->kept.valid = false;
    if (m.volume->damage.empty()) m.volume->damage = what;
    return FAT_DAMAGED;
}

uint16_t fat_commit(FatMount& m) {
    bool changed = m.table.dirty_from < m.table.dirty_to;
    if (changed) m.volume->written = true;
    int err = fat_store(m.fd, m.geometry, m.table);
    if (err) {
        m.volume->kept.valid = false;  // the copies may now differ from what is kept
        return dos_error_from_errno(err);
    }
    return 0;
}

int fat_write_at(FatMount& m, uint64_t offset, const void* buffer, size_t bytes) {
    m.volume->written = true;
    int err = write_at(m.fd, offset, buffer, bytes);
    // A kept directory the write lands in takes the written bytes, so it still lies as the
    // image holds it (a handle's entry written through its one-slot view); a failed write
    // may have left any part of it, so the directory is read again next time.
    const auto* from = static_cast<const uint8_t*>(buffer);
    auto& kept = m.volume->kept.directories;
    for (auto it = kept.begin(); it != kept.end();) {
        FatKeptDirectory& d = it->second;
        uint64_t piece = d.bytes.size() / std::max<size_t>(d.extents.size(), 1);
        bool hit = false;
        for (size_t i = 0; i < d.extents.size(); ++i) {
            uint64_t at = d.extents[i];
            if (offset >= at + piece || at >= offset + bytes) continue;
            hit = true;
            uint64_t start = std::max(offset, at), end = std::min(offset + bytes, at + piece);
            if (!err) std::memcpy(d.bytes.data() + i * piece + (start - at), from + (start - offset), end - start);
        }
        it = hit && err ? kept.erase(it) : std::next(it);
    }
    return err;
}

bool fat_kept_bytes(const FatMount& m, uint64_t offset, void* out, size_t bytes) {
    if (!m.volume->kept.valid) return false;
    for (const auto& [cluster, d] : m.volume->kept.directories) {
        uint64_t piece = d.bytes.size() / std::max<size_t>(d.extents.size(), 1);
        for (size_t i = 0; i < d.extents.size(); ++i) {
            if (offset < d.extents[i] || offset + bytes > d.extents[i] + piece) continue;
            std::memcpy(out, d.bytes.data() + i * piece + (offset - d.extents[i]), bytes);
            return true;
        }
    }
    return false;
}

uint16_t fat_free_space(FatVolume& v, FatSpace& out) {
    FatMount m;
    if (uint16_t error = fat_mount(v, m, false)) return error;
    out.sectors_per_cluster = static_cast<uint16_t>(m.geometry.sectors_per_cluster);
    out.bytes_per_sector = static_cast<uint16_t>(m.geometry.bytes_per_sector);
    out.free_clusters = static_cast<uint16_t>(fat_free_count(m.table));
    out.total_clusters = static_cast<uint16_t>(m.geometry.cluster_count);
    return 0;
}

std::string fat_exit_note(const FatVolume& v) {
    if (v.damage.empty()) return "";
    return "the image " + v.path + " is damaged (" + v.damage + "); nothing more was written to it";
}

}  // namespace machine
