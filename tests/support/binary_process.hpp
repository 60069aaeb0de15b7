// The real duodir binary as a child process of the test, without a terminal: its arguments,
// directory, environment and the signal dispositions it starts with chosen by the test, its
// standard error kept in a file, its end waited for with a deadline. Header only, for the
// test layers that know where the binary is (DUODIR_BINARY).
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// The unprivileged user as_nobody runs as.
constexpr uid_t NOBODY_ID = 65534;

struct BinaryStart {
    std::vector<std::string> args = {};         // after the program's name
    std::filesystem::path cwd = {};             // empty: the test's own
    std::vector<std::string> environment = {};  // NAME=value added to the test's own
    std::vector<int> ignored_signals = {};      // ignored when it starts (the others at their default)
    bool as_nobody = false;                     // run as the unprivileged user when the test is root
    std::filesystem::path standard_error = {};  // where it goes; empty: /dev/null
};

struct BinaryProcess {
    explicit BinaryProcess(const BinaryStart& start) {
        std::vector<std::string> words{DUODIR_BINARY};
        words.insert(words.end(), start.args.begin(), start.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) become(start, argv);
    }
    ~BinaryProcess() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    BinaryProcess(const BinaryProcess&) = delete;
    BinaryProcess& operator=(const BinaryProcess&) = delete;

    // Waits for the end, for at most patience: the wait status, or -1 when it did not end
    // (it is killed then).
    int wait(std::chrono::milliseconds patience = std::chrono::seconds(30)) {
        auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            if (std::chrono::steady_clock::now() >= until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    pid_t pid = -1;

private:
    [[noreturn]] static void become(const BinaryStart& start, std::vector<char*>& argv) {
        int null = ::open("/dev/null", O_RDWR);
        int error = start.standard_error.empty()
                        ? null
                        : ::open(start.standard_error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(error, 2);
        for (const std::string& e : start.environment) ::putenv(const_cast<char*>(e.c_str()));
        for (int s : {SIGPIPE, SIGXFSZ, SIGHUP, SIGTERM, SIGINT, SIGQUIT}) ::signal(s, SIG_DFL);
        for (int s : start.ignored_signals) ::signal(s, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!start.cwd.empty() && ::chdir(start.cwd.c_str()) != 0) ::_exit(126);
        if (start.as_nobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY_ID, NOBODY_ID, NOBODY_ID) != 0 ||
             ::setresuid(NOBODY_ID, NOBODY_ID, NOBODY_ID) != 0))
            ::_exit(125);
        ::execv(DUODIR_BINARY, argv.data());
        ::_exit(127);
    }
};

}  // namespace testing_support
