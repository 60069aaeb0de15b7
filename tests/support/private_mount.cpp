/*
 * Runs a test body on a freshly mounted file system without the rest of the host seeing the mount.
 * A forked child enters its own mount namespace, mounts and runs the body, while the parent waits.
 * Two channels lead back: text on the pipe says why the mount was impossible, and the exit status
 * says whether the body's checks passed.
 */
#include "support/private_mount.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/session.hpp"

namespace testing_support {

std::string on_private_mount(const std::string& type, const std::string& options,
                             const std::function<void(const std::filesystem::path&)>& body) {
    int report[2];
    if (::pipe(report) != 0) return std::string("no pipe: ") + std::strerror(errno);
    TempTree outer;
    std::filesystem::path mount_point = outer.dir("mnt");
    // Buffered output would otherwise be copied into the child and printed twice.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) return std::string("no fork: ") + std::strerror(errno);
    if (child == 0) {
        ::close(report[0]);
        // errno is read first, before another call can change it. _exit skips destructors, so the
        // parent alone removes outer.
        auto refuse = [&](const std::string& why) {
            std::string text = why + ": " + std::strerror(errno);
            (void)!::write(report[1], text.data(), text.size());
            ::_exit(0);
        };
        if (::unshare(CLONE_NEWNS) != 0) refuse("a mount namespace of its own is not permitted");
        // Without this, a shared "/" would pass the new mount on to the host's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) refuse("mounts cannot be made private");
        if (::mount(type.c_str(), mount_point.c_str(), type.c_str(), 0, options.c_str()) != 0)
            refuse(type + " cannot be mounted");
        body(mount_point);
        ::umount2(mount_point.c_str(), MNT_DETACH);
        // _exit does not flush stdio, so the body's failure messages would be lost.
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(report[1]);
    // This ends when the child exits and its write end closes.
    std::string reason;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) reason.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!reason.empty()) return reason;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the checks on " << type << " failed (see above)";
    return {};
}

}  // namespace testing_support
