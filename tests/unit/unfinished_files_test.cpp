// Files being written when the process is ended by a signal: removed as a failed write removes
// its copy; a closed file, and any file after a crash, left as they are.
#include "machine/unfinished_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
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

}  // namespace
