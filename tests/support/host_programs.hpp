// Tests that run child programs: host scripts as the programs, and environment variables set
// for one test.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace testing_support {

// A file with the given text and mode; a script needs its "#!" line in text.
inline std::filesystem::path host_program(const std::filesystem::path& path, const std::string& text,
                                          std::filesystem::perms mode = std::filesystem::perms(0755)) {
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::filesystem::permissions(path, mode);
    return path;
}

// A /bin/sh script running commands.
inline std::filesystem::path shell_script(const std::filesystem::path& path, const std::string& commands) {
    return host_program(path, "#!/bin/sh\n" + commands + "\n");
}

// Sets (or, with no value, removes) an environment variable, and puts it back at the end.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace testing_support
