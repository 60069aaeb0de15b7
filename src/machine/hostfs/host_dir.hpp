// A directory of a drive, open for a walk beneath the drive's root.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "machine/unique_fd.hpp"

namespace machine {

struct HostDir {
    std::shared_ptr<UniqueFd> root;     // the drive's root (O_PATH)
    mutable std::string root_real;      // the root's real host path, found when first needed
    std::string root_given;             // the root as mapped
    UniqueFd fd;                        // this directory (O_PATH)
    std::vector<std::string> physical;  // its host path from the root, without symlinks
    std::vector<std::string> listed;    // the host names it was reached by
};

}  // namespace machine
