// Runs one /bin/sh command line and keeps what it printed on standard output and its status.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testing_support {

struct CommandOutput {
    std::string output;
    int status = -1;  // the exit status, or -1 when the command did not exit normally
};

inline CommandOutput run_shell_command(const std::string& command) {
    CommandOutput r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
    int wait_status = ::pclose(pipe);
    if (wait_status != -1 && WIFEXITED(wait_status)) r.status = WEXITSTATUS(wait_status);
    return r;
}

}  // namespace testing_support
