// A directory of a drive, open for a walk beneath the drive's root.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/unique_fd.hpp"

namespace machine {

// A directory's descriptor: its own, or the drive's kept root (owned by HostDir::root) while
// the walk stands at the root, so that no call that names a path duplicates the root.
struct DirFd {
    int fd = -1;
    UniqueFd own;
    DirFd() = default;
    DirFd(DirFd&& o) noexcept : fd(std::exchange(o.fd, -1)), own(std::move(o.own)) {}
    DirFd& operator=(DirFd&& o) noexcept {
        if (this != &o) {
            own = std::move(o.own);
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    DirFd& operator=(UniqueFd&& o) noexcept {
        own = std::move(o);
        fd = own.fd;
        return *this;
    }
    void reset(int f = -1) {
        own.reset(f);
        fd = f;
    }
    // Stands for a descriptor someone else keeps open.
    void borrow(int f) {
        own.reset();
        fd = f;
    }
    explicit operator bool() const { return fd >= 0; }
};

struct HostDir {
    std::shared_ptr<UniqueFd> root;     // the drive's root (O_PATH)
    mutable std::string root_real;      // the root's real host path, found when first needed
    std::string root_given;             // the root as mapped
    DirFd fd;                           // this directory (O_PATH)
    std::vector<std::string> physical;  // its host path from the root, without symlinks
    std::vector<std::string> listed;    // the host names it was reached by
};

}  // namespace machine
