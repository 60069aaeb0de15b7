// The run's own output files as FIFOs, with the real binary: one no process reads is refused at
// once instead of blocking the start, and one whose reader quits is the failed write of an
// output file (status 1, one line), not an end by SIGPIPE; a socket is refused for what it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/binary_process.hpp"
#include "support/session.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::BinaryProcess;
using testing_support::BinaryStart;

constexpr auto PATIENCE = std::chrono::seconds(20);
constexpr size_t SNAPSHOT_LINES = 51;

// How a run ended: its exit status, or -1 for a signal (signal says which) or no end.
struct Ended {
    int status = -1;
    int signal = 0;
};

Ended ended(int wait_status) {
    if (wait_status != -1 && WIFEXITED(wait_status)) return {WEXITSTATUS(wait_status), 0};
    if (wait_status != -1 && WIFSIGNALED(wait_status)) return {-1, WTERMSIG(wait_status)};
    return {};
}

// Exactly one line on standard error, holding says.
testing::AssertionResult one_line_saying(const std::string& output, const std::string& says) {
    size_t end = output.find('\n');
    if (end == std::string::npos || end + 1 != output.size())
        return testing::AssertionFailure() << "not one line:\n" << output;
    if (output.find(says) == std::string::npos)
        return testing::AssertionFailure() << "does not say \"" << says << "\":\n" << output;
    return testing::AssertionSuccess();
}

// The writing end of the key script FIFO, once the program has opened it; -1 at the deadline.
int open_keys(const fs::path& fifo) {
    auto until = Clock::now() + PATIENCE;
    int fd;
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (fd >= 0) ::fcntl(fd, F_SETFL, 0);
    return fd;
}

bool feed(int fd, const std::string& keys) {
    return ::write(fd, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

// Reads from fd (non-blocking) until it has given n lines; whether they came before the
// deadline. Nothing to read, or no writer yet, is waited out.
bool read_lines(int fd, size_t n) {
    auto until = Clock::now() + PATIENCE;
    size_t lines = 0;
    char buffer[4096];
    while (lines < n && Clock::now() < until) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno != EAGAIN) return false;
        if (got <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        for (ssize_t i = 0; i < got; ++i) lines += buffer[i] == '\n';
    }
    return lines >= n;
}

TEST(OutputPipes, AFifoNoOneReadsIsRefusedAtTheStart) {
    for (const char* option : {"--screen", "--cwd-file"}) {
        SCOPED_TRACE(option);
        testing_support::TempTree t;
        fs::path c = t.dir("c"), fifo = t.root / "unread", keys = t.file("keys", "q");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        BinaryProcess run(BinaryStart{.args = {"--drive", "C=" + c.string(), "--keys", keys.string(), option,
                                               fifo.string()},
                                      .standard_error = t.root / "stderr"});
        Ended end = ended(run.wait(PATIENCE));
        EXPECT_EQ(end.status, 2) << (end.signal ? strsignal(end.signal) : "no end: it waits for a reader");
        EXPECT_TRUE(one_line_saying(t.read("stderr"), "duodir: cannot write " + fifo.string() +
                                                          ": no process reads the FIFO"));
    }
}

// A socket refuses to be opened as a file too, but it is no FIFO waiting for a reader.
TEST(OutputPipes, ASocketIsRefusedForWhatItIs) {
    testing_support::TempTree t;
    fs::path c = t.dir("c"), socket_path = t.root / "socket", keys = t.file("keys", "q");
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    BinaryProcess run(BinaryStart{.args = {"--drive", "C=" + c.string(), "--keys", keys.string(), "--screen",
                                           socket_path.string()},
                                  .standard_error = t.root / "stderr"});
    Ended end = ended(run.wait(PATIENCE));
    ::close(s);
    EXPECT_EQ(end.status, 2);
    EXPECT_TRUE(one_line_saying(t.read("stderr"), "duodir: cannot write " + socket_path.string() + ": " +
                                                      std::strerror(ENXIO)));
}

// The reader goes away while the run goes on; the next write into the FIFO fails.
TEST(OutputPipes, AFifoWhoseReaderQuitsIsAFailedWrite) {
    struct Case {
        const char* name;
        const char* option;  // of the FIFO
        const char* says;
    };
    const Case cases[] = {
        {"the screen file", "--screen", "duodir: cannot write the screen file "},
        {"the cwd file", "--cwd-file", "duodir: cannot write "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testing_support::TempTree t;
        fs::path c = t.dir("c"), fifo = t.root / "out", keys = t.root / "keys", screen = t.root / "screen.txt";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
        int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        bool on_screen = std::string(k.option) == "--screen";
        BinaryStart start{.args = {"--drive", "C=" + c.string(), "--keys", keys.string(), k.option, fifo.string()},
                          .standard_error = t.root / "stderr"};
        if (!on_screen) start.args.insert(start.args.end(), {"--screen", screen.string()});
        BinaryProcess run(start);
        int keys_fd = open_keys(keys);
        ASSERT_GE(keys_fd, 0);
        // A first snapshot shows the run has opened its files and waits for a key.
        ASSERT_TRUE(feed(keys_fd, "<screen>"));
        if (on_screen) {
            ASSERT_TRUE(read_lines(reader, SNAPSHOT_LINES));
        } else {
            auto until = Clock::now() + PATIENCE;
            std::error_code ec;
            for (uintmax_t size = 0; (size == 0 || size == static_cast<uintmax_t>(-1)) && Clock::now() < until;
                 size = fs::file_size(screen, ec))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(reader);
        ASSERT_TRUE(feed(keys_fd, "<screen>q"));
        Ended end = ended(run.wait(PATIENCE));
        ::close(keys_fd);
        EXPECT_EQ(end.status, 1) << (end.signal ? strsignal(end.signal) : "no end");
        EXPECT_TRUE(one_line_saying(t.read("stderr"), k.says + fifo.string() + ": Broken pipe"));
    }
}

}  // namespace
