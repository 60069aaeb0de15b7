// Files being written when the process is ended by a signal: removed as a failed write removes
// its copy; a closed file, and any file after a crash, left as they are.
#include "machine/unfinished_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "machine/console/terminal_rescue.hpp"
#include "support/dos_fixture.hpp"

namespace {

TEST(UnfinishedFiles, AnEndBySignalRemovesTheFilesBeingWritten) {
    struct Case {
        const char* name;
        const char* file;  // created (or emptied) and written
        const char* host;  // its host name
        bool closed;       // before the signal
        int signal;
        bool left;
    };
    const Case cases[] = {
        {"ended while a new file is written", "NEW.DAT", "new.dat", false, SIGTERM, false},
        {"hung up while an emptied file is written", "OLD.DAT", "OLD.DAT", false, SIGHUP, false},
        {"ended after the file was closed", "NEW.DAT", "new.dat", true, SIGTERM, true},
        {"a crash acts on nothing", "NEW.DAT", "new.dat", false, SIGABRT, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testing_support::DosFixture f;
        f.tree.file("OLD.DAT", "old contents");
        std::fflush(nullptr);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int handle = f.create(std::string("C:\\") + k.file);
            if (handle < 0 || f.write(handle, "part of a copy") < 0) ::_exit(2);
            if (k.closed) f.close(handle);
            int null = ::open("/dev/null", O_RDWR);
            machine::terminal_rescue::install(null, null, termios{});
            ::raise(k.signal);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), k.signal);
        EXPECT_EQ(f.tree.exists(k.host), k.left);
    }
}

// A signal that comes between a file's create and its record as unfinished waits for the
// record, then ends the process and removes the file; a crash does not wait.
TEST(UnfinishedFiles, AnEndBetweenACreateAndItsRecordIsActedOnAfterTheRecord) {
    struct Case {
        const char* name;
        bool terminal;  // the terminal's rescue, else the headless one
        int signal;
        bool deferred;
    };
    const Case cases[] = {
        {"ended, with a terminal", true, SIGTERM, true},
        {"hung up, headless", false, SIGHUP, true},
        {"interrupted, headless", false, SIGINT, true},
        {"a crash does not wait", false, SIGABRT, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testing_support::TempTree tree;
        std::string path = (tree.root / "copy.dat").string();
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        std::fflush(nullptr);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            int null = ::open("/dev/null", O_RDWR);
            if (k.terminal) machine::terminal_rescue::install(null, null, termios{});
            else machine::terminal_rescue::install_without_terminal();
            {
                machine::unfinished_files::EndsDeferred step;
                int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
                struct stat st{};
                if (fd < 0 || ::fstat(fd, &st) != 0) ::_exit(2);
                ::raise(k.signal);
                // Still running: the signal waits for the record.
                if (::write(report[1], "r", 1) != 1) ::_exit(2);
                machine::unfinished_files::add(path, st.st_dev, st.st_ino);
            }
            ::_exit(3);
        }
        ::close(report[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        char seen = 0;
        bool ran_on = ::read(report[0], &seen, 1) == 1;
        ::close(report[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), k.signal);
        EXPECT_EQ(ran_on, k.deferred);
        EXPECT_EQ(tree.exists("copy.dat"), !k.deferred);
    }
}

}  // namespace
