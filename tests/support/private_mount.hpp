// A file system of a chosen kind for a test, mounted where only the test sees it.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

// Runs body in a forked child with a fresh file system of the type given (ramfs, tmpfs with a
// size, ...) mounted in a mount namespace of its own. Empty when it ran (its failures are the
// test's), or why it could not: mounting needs privileges a test run may lack.
std::string on_private_mount(const std::string& type, const std::string& options,
                             const std::function<void(const std::filesystem::path&)>& body);

}  // namespace testing_support
