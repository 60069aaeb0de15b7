#include "machine/fatimage/fat_volume.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace machine {

namespace {

constexpr int ABSENT = -1, NOT_REGULAR = -2;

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
    return S_ISREG(st.st_mode) ? 0 : NOT_REGULAR;
}

// Keeps the image open while path names the same file; opens it anew when the file has
// reappeared or its inode changed. Damage seen stops writes for as long as the file is the
// same one.
uint16_t open_current(FatVolume& v) {
    struct stat now{};
    if (::stat(v.path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) {
        v.fd.reset();
        return FAT_NOT_READY;
    }
    if (v.fd && v.id == DevIno{now.st_dev, now.st_ino}) return 0;
    v.fd.reset();
    UniqueFd fd;
    bool read_only = false;
    struct stat st{};
    if (int err = open_image(v.path, fd, read_only, st)) return err < 0 ? FAT_NOT_READY : dos_error_from_errno(err);
    if (v.id != DevIno{st.st_dev, st.st_ino}) v.writes_refused = false;
    v.fd = std::move(fd);
    v.id = DevIno{st.st_dev, st.st_ino};
    v.read_only = read_only;
    return 0;
}

}  // namespace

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

bool fat_ready(const FatVolume& v) {
    struct stat st{};
    return ::stat(v.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint16_t fat_mount(FatVolume& v, FatMount& out, bool write) {
    if (uint16_t error = open_current(v)) return error;
    out.volume = &v;
    out.fd = v.fd.fd;
    if (write && v.read_only) return dos_error::ACCESS_DENIED;
    if (write && v.writes_refused) return FAT_DAMAGED;
    struct stat st{};
    if (::fstat(out.fd, &st) != 0) return dos_error_from_errno(errno);
    uint8_t boot[BOOT_SECTOR_BYTES];
    if (int err = read_at(out.fd, 0, boot, sizeof boot))
        return err < 0 ? fat_damaged(out, IMAGE_CUT_SHORT) : dos_error_from_errno(err);
    std::string why = read_geometry(boot, static_cast<uint64_t>(st.st_size), out.geometry);
    if (!why.empty()) return fat_damaged(out, why);
    int io_error = 0;
    if (const char* damage = fat_load(out.fd, out.geometry, out.table, io_error)) return fat_damaged(out, damage);
    return io_error ? dos_error_from_errno(io_error) : 0;
}

uint16_t fat_damaged(FatMount& m, std::string_view what) {
    m.volume->writes_refused = true;
    if (m.volume->damage.empty()) m.volume->damage = what;
    return FAT_DAMAGED;
}

uint16_t fat_commit(FatMount& m) {
    int err = fat_store(m.fd, m.geometry, m.table);
    return err ? dos_error_from_errno(err) : 0;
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
