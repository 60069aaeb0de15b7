#include "machine/hostfs/dos_attributes.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/dosdefs/dos_errors.hpp"
#include "machine/unique_fd.hpp"

#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif

namespace machine {

namespace {

constexpr size_t VALUE_BYTES = 1024;  // other layers keep a blob after the text

struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

bool unsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

// An extended attribute of an object: its length, or -errno.
ssize_t get_xattr(int fd, const char* name, const char* key, char* buffer, size_t size) {
    if (name && *name) {
        // getxattrat (Linux 6.13) names the entry beside its directory; older kernels go
        // through the directory's /proc link.
        XattrArgs args{reinterpret_cast<uint64_t>(buffer), static_cast<uint32_t>(size), 0};
        long r0 = ::syscall(SYS_getxattrat, fd, name, AT_SYMLINK_NOFOLLOW, key, &args, sizeof args);
        if (r0 >= 0) return r0;
        if (errno != ENOSYS) return -errno;
        ssize_t r = ::lgetxattr((proc_fd_path(fd) + "/" + name).c_str(), key, buffer, size);
        return r >= 0 ? r : -errno;
    }
    ssize_t r = ::fgetxattr(fd, key, buffer, size);
    if (r >= 0) return r;
    if (errno != EBADF) return -errno;
    r = ::getxattr(proc_fd_path(fd).c_str(), key, buffer, size);  // an O_PATH descriptor: through its /proc link
    return r >= 0 ? r : -errno;
}

// The "0x.." text form; other layers may add a NUL and more after it.
bool parse_dosattrib(const char* text, ssize_t length, uint8_t& bits) {
    char value[VALUE_BYTES + 1];  // NUL-terminated for strtoul
    size_t n = static_cast<size_t>(length);
    std::memcpy(value, text, n);
    value[n] = 0;
    if (n < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(value + 2, &end, 16);
    if (end == value + 2) return false;
    bits = static_cast<uint8_t>(v & KEPT_ATTRIBUTES);
    return true;
}

// The stamp of st as text; its length.
int stamp_text(const struct stat& st, char (&text)[VALUE_BYTES]) {
    return std::snprintf(text, sizeof text, "%lld.%09ld %lld %llu", static_cast<long long>(st.st_mtim.tv_sec),
                         static_cast<long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_size),
                         static_cast<unsigned long long>(st.st_ino));
}

// What no one can open (a device, a FIFO, a socket, a link that dangles or leads outside)
// has no archive bit: Backup could never copy it, nor clear the bit. A regular file has it
// whoever may read it.
uint8_t without_archive_unless_regular(EntryKind kind, uint8_t bits) {
    return kind == EntryKind::Regular ? bits : static_cast<uint8_t>(bits & ~attr::ARCHIVE);
}

uint8_t default_bits(EntryKind kind, std::string_view listed) {
    uint8_t bits = kind == EntryKind::Regular ? attr::ARCHIVE : 0;
    if (!listed.empty() && listed[0] == '.') bits |= attr::HIDDEN;
    return bits;
}

uint8_t memory_bits(HostState& files, const struct stat& st, EntryKind kind, std::string_view listed) {
    auto it = files.memory_attributes.find({st.st_dev, st.st_ino});
    if (it == files.memory_attributes.end()) return default_bits(kind, listed);
    uint8_t bits = it->second.bits;
    if (kind == EntryKind::Regular && !(bits & attr::ARCHIVE) && it->second.stamp != file_stamp(st))
        bits |= attr::ARCHIVE;
    return bits;
}

void store_in_memory(HostState& files, Drive& drive, const struct stat& st, EntryKind kind, std::string_view listed,
                     uint8_t bits) {
    std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (bits == default_bits(kind, listed)) {
        files.memory_attributes.erase(id);
        return;
    }
    MemoryAttributes& kept = files.memory_attributes[id];
    kept.bits = bits;
    kept.stamp = file_stamp(st);
    drive.attributes_in_memory = true;
}

}  // namespace

EntryKind kind_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return EntryKind::Regular;
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    return EntryKind::Device;
}


std::string file_stamp(const struct stat& st) {
    char text[VALUE_BYTES];
    stamp_text(st, text);
    return text;
}

bool read_xattr_attributes(int fd, const char* name, const struct stat& st, EntryKind kind, KeptAttributes& out) {
    out.ino = st.st_ino;
    out.ctime = st.st_ctim;
    out.present = false;
    out.bits = 0;
    char value[VALUE_BYTES];
    ssize_t n = get_xattr(fd, name, DOSATTRIB_XATTR, value, sizeof value);
    if (n < 0 && unsupported(static_cast<int>(-n))) return false;
    uint8_t bits = 0;
    if (n < 0 || !parse_dosattrib(value, n, bits)) return true;
    out.present = true;
    if (kind == EntryKind::Directory) {
        out.bits = bits & static_cast<uint8_t>(~attr::ARCHIVE);
        return true;
    }
    if (!(bits & attr::ARCHIVE)) {
        // Archive comes back when the file is no longer as the stamp kept it.
        char stamp[VALUE_BYTES], now[VALUE_BYTES];
        ssize_t s = get_xattr(fd, name, STAMP_XATTR, stamp, sizeof stamp);
        int length = stamp_text(st, now);
        if (s != length || std::memcmp(stamp, now, static_cast<size_t>(length)) != 0) bits |= attr::ARCHIVE;
    }
    out.bits = bits;
    return true;
}

uint8_t read_attributes(HostState& files, int fd, const char* name, const struct stat& st, EntryKind kind,
                        std::string_view listed, KeptAttributes* kept) {
    if (kind == EntryKind::BadLink) return default_bits(kind, listed);
    uint8_t fixed = 0;
    if (kind == EntryKind::Directory) fixed = attr::DIRECTORY;
    if (kind == EntryKind::Device) fixed = attr::SYSTEM;
    if (kind == EntryKind::Regular && !(st.st_mode & S_IWUSR)) fixed = attr::READ_ONLY;

    if (files.without_xattrs.count(st.st_dev))
        return fixed | without_archive_unless_regular(kind, memory_bits(files, st, kind, listed));
    if (kept && kept->valid && kept->ino == st.st_ino && kept->ctime.tv_sec == st.st_ctim.tv_sec &&
        kept->ctime.tv_nsec == st.st_ctim.tv_nsec)
        return fixed | without_archive_unless_regular(kind, kept->present ? kept->bits : default_bits(kind, listed));

    KeptAttributes read;
    if (!read_xattr_attributes(fd, name, st, kind, read)) {
        files.without_xattrs.insert(st.st_dev);
        return fixed | without_archive_unless_regular(kind, memory_bits(files, st, kind, listed));
    }
    if (kept && time_settled(st.st_ctim, time_granularity(files.listings, fd, st.st_dev))) {
        read.valid = true;
        *kept = read;
    }
    return fixed | without_archive_unless_regular(kind, read.present ? read.bits : default_bits(kind, listed));
}

namespace {

// Writes hidden, system and archive (with the stamp when archive is cleared) to the
// extended attributes; in_memory is set when the file system has none. A created file has no
// stamp to remove. 0 or a DOS error code.
uint16_t write_xattrs(HostState& files, int fd, const struct stat& st, bool regular, bool created, uint8_t bits,
                      bool& in_memory) {
    char text[16];
    int length = std::snprintf(text, sizeof text, "0x%x", bits);
    if (::fsetxattr(fd, DOSATTRIB_XATTR, text, static_cast<size_t>(length), 0) != 0) {
        if (!unsupported(errno)) return dos_error_from_errno(errno);
        files.without_xattrs.insert(st.st_dev);
        in_memory = true;
        return 0;
    }
    if (!regular) return 0;
    if (bits & attr::ARCHIVE) {
        if (!created) ::fremovexattr(fd, STAMP_XATTR);
        return 0;
    }
    std::string stamp = file_stamp(st);
    if (::fsetxattr(fd, STAMP_XATTR, stamp.data(), stamp.size(), 0) != 0) return dos_error_from_errno(errno);
    return 0;
}

}  // namespace

uint16_t write_attributes(HostState& files, Drive& drive, int fd, std::string_view listed, uint8_t attributes,
                          const struct stat* created) {
    struct stat st{};
    if (created) st = *created;
    else if (::fstat(fd, &st) != 0) return dos_error_from_errno(errno);
    EntryKind kind = kind_of(st);
    if (kind == EntryKind::Device) return dos_error::ACCESS_DENIED;
    bool regular = kind == EntryKind::Regular;
    uint8_t bits = attributes & (regular ? KEPT_ATTRIBUTES : attr::HIDDEN | attr::SYSTEM);
    bool in_memory = files.without_xattrs.count(st.st_dev) > 0;
    // Read-only is the owner's write bit, of files only. User extended attributes can be
    // written only while the object is writable, so the owner's write bit is held for the
    // writes and the mode comes last. The first change of mode is made before anything else,
    // so a caller who may not change it changes nothing; a failure later puts the mode back.
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = mode;
    if (regular) wanted = (attributes & attr::READ_ONLY) ? mode & ~mode_t{0222} : mode | S_IWUSR;
    mode_t during = in_memory ? mode : mode | S_IWUSR;
    if ((during != mode || wanted != mode) && ::fchmod(fd, during) != 0) return dos_error_from_errno(errno);
    auto fail = [&](uint16_t error) {
        if (during != mode || wanted != mode) ::fchmod(fd, mode);
        return error;
    };
    if (!in_memory) {
        if (uint16_t error = write_xattrs(files, fd, st, regular, created != nullptr, bits, in_memory)) return fail(error);
    }
    if (wanted != during && ::fchmod(fd, wanted) != 0) return fail(dos_error_from_errno(errno));
    if (in_memory) store_in_memory(files, drive, st, kind, listed, bits);
    return 0;
}

uint16_t mark_archive(HostState& files, int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return dos_error_from_errno(errno);
    if (files.without_xattrs.count(st.st_dev)) {
        auto it = files.memory_attributes.find({st.st_dev, st.st_ino});
        if (it != files.memory_attributes.end()) it->second.bits |= attr::ARCHIVE;
        return 0;
    }
    char value[VALUE_BYTES];
    ssize_t n = ::fgetxattr(fd, DOSATTRIB_XATTR, value, sizeof value);
    uint8_t bits = 0;
    if (n < 0) {
        // No attribute: archive already holds.
        if (unsupported(errno)) files.without_xattrs.insert(st.st_dev);
        return 0;
    }
    if (!parse_dosattrib(value, n, bits) || (bits & attr::ARCHIVE)) return 0;
    char text[16];
    int length = std::snprintf(text, sizeof text, "0x%x", bits | attr::ARCHIVE);
    if (::fsetxattr(fd, DOSATTRIB_XATTR, text, static_cast<size_t>(length), 0) != 0) return dos_error_from_errno(errno);
    ::fremovexattr(fd, STAMP_XATTR);
    return 0;
}

}  // namespace machine
