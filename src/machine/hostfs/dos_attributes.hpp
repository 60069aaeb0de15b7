// DOS attributes of host files: read-only from the owner's write bit; hidden, system and
// archive in user.DOSATTRIB ("0x.." text), with a stamp that brings archive back when the file
// changes on the host; kept in memory where the file system has no user extended attributes.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "machine/dosdefs/attribute_bits.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/hostfs/host_state.hpp"

namespace machine {

// What user.DOSATTRIB holds for us.
constexpr uint8_t KEPT_ATTRIBUTES = attr::HIDDEN | attr::SYSTEM | attr::ARCHIVE;

constexpr const char* DOSATTRIB_XATTR = "user.DOSATTRIB";
constexpr const char* STAMP_XATTR = "user.duodir.stamp";

// What a listed entry is on the host, as the kernel serves it.
enum class EntryKind { Regular, Directory, Device, BadLink };
// What the object st describes is: a regular file, a directory, or else a device.
EntryKind kind_of(const struct stat& st);

// DOS attributes of an object. (fd, name) names it without following a last symlink; an
// empty name means fd is the object itself. Only a regular file has archive: what no one can
// open (a device, FIFO or socket, a link that dangles or leads outside) never does. st is its stat; listed is its listed host name.
// kept, when given, keeps what was read for the next time while the file's ctime stays.
uint8_t read_attributes(HostState& files, int fd, const char* name, const struct stat& st, EntryKind kind,
                        std::string_view listed, KeptAttributes* kept = nullptr);
// Hidden, system and archive of an object as its extended attributes give them, into the
// record a search keeps (all but valid, which is left as it was); present is false when the
// object has none of ours. It touches no state, so that threads reading ahead may call it.
// False when the file system has no user extended attributes.
bool read_xattr_attributes(int fd, const char* name, const struct stat& st, EntryKind kind, KeptAttributes& out);
// Sets the attributes of an object open as fd (not O_PATH); 0 or a DOS error code. created,
// when given, is the stat of a file this call has just created: it has no attributes of ours
// to remove and needs no second look.
uint16_t write_attributes(HostState& files, Drive& drive, int fd, std::string_view listed, uint8_t attributes,
                          const struct stat* created = nullptr);
// Brings archive back before the first write through fd; 0 or a DOS error code, so that the
// write is refused rather than the change lost from the archive bit.
uint16_t mark_archive(HostState& files, int fd);

// The stamp kept when archive is cleared: mtime, size and inode.
std::string file_stamp(const struct stat& st);

}  // namespace machine
