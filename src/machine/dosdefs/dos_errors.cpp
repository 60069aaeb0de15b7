#include "machine/dosdefs/dos_errors.hpp"

#include <cerrno>

namespace machine {

uint16_t dos_error_from_errno(int err, uint8_t function) {
    constexpr uint8_t RENAME = 0x56;
    switch (err) {
        case ENOENT: return dos_error::FILE_NOT_FOUND;
        // A rename onto another host file system is DOS's move to another drive; anywhere
        // else EXDEV is a path that would leave its drive.
        case EXDEV: return function == RENAME ? dos_error::NOT_SAME_DEVICE : dos_error::PATH_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return dos_error::PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return dos_error::TOO_MANY_OPEN_FILES;
        case EBADF: return dos_error::INVALID_HANDLE;
        case ENOMEM: return dos_error::NOT_ENOUGH_MEMORY;
        case ENOEXEC: return dos_error::INVALID_FORMAT;
        default: return dos_error::ACCESS_DENIED;  // EACCES, EPERM, EEXIST, ENOTEMPTY, ...
    }
}

}  // namespace machine
