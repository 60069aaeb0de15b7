// Drives that are not ready: the kernel raising INT 24h with DOS's registers and acting on
// the answer, and the program's hook that turns a not-ready A or B into its disk prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <streambuf>

#include "machine/internal_error.hpp"
#include "machine/machine.hpp"
#include "program/dirmodel/fs_primitives.hpp"
#include "program/platform/critical_error.hpp"
#include "program/platform/file_handles.hpp"
#include "program/platform/memory_pool.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"
#include "support/dos_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::DosFixture;

// Makes drives not ready by pointing them at host directories that do not exist, then checks who
// is asked and what the answer does. NotReady puts its own INT 24h handler in place to see the
// registers the kernel passes and to script the answers. Hooked leaves the machine's handler as
// the previous one and installs the program's hook over it, with a key stream that can run code at
// each key. In both, creating a file under the missing directory, from inside a callback, stands
// for putting the disk in.
struct Raised {
    uint8_t ah, al;
    uint16_t di;
};

// A machine whose A and B stand for directories not there yet, and an INT 24h handler that
// records what it is given and answers from a list.
struct NotReady : DosFixture {
    NotReady()
        : DosFixture([](machine::MachineConfig& c) {
              // The path is only named here, not created. Writing floppy-a/FILE.TXT into the tree
              // later makes the drive ready.
              c.drives.push_back({'A', c.working_dir + "/floppy-a"});
              c.drives.push_back({'B', c.working_dir + "/floppy-b"});
          }) {
        machine::set_vector(ds->m, 0x24, machine::register_handler(ds->m, [this](machine::Machine&, machine::Regs& r) {
                                // Recorded before on_raise runs, so raised.size() inside the
                                // callback already counts the current call.
                                raised.push_back({r.ah(), r.al(), r.di});
                                if (on_raise) on_raise();
                                // Answers are 0 ignore, 1 retry, 2 abort, 3 fail. An empty list
                                // means fail, so a retry loop ends once the list is used up.
                                r.set_al(answers.empty() ? 3 : answers.front());
                                if (!answers.empty()) answers.erase(answers.begin());
                            }));
    }
    std::vector<Raised> raised;
    std::vector<uint8_t> answers;
    std::function<void()> on_raise;
};

TEST(CriticalError, EveryDriveFunctionAsksAboutANotReadyDrive) {
    NotReady f;
    platform::Near buffer = f.ds->near_buffer(64);
    struct Case {
        const char* name;
        uint16_t ax, cx;
        std::string path;
        bool raises;
    };
    // The first three calls never touch the disk and must not ask, even when 0Eh selects the
    // missing A. The 0x16 for find first is hidden, system and directory.
    const Case cases[] = {
        {"0Eh select", 0x0E00, 0, "", false},
        {"19h current drive", 0x1900, 0, "", false},
        {"1Ah set DTA", 0x1A00, 0, "", false},
        {"3Dh open", 0x3D00, 0, "A:\\FILE.TXT", true},
        {"3Ch create", 0x3C00, 0, "A:\\NEW.TXT", true},
        {"4Eh find first", 0x4E00, 0x16, "A:\\*.*", true},
        {"41h delete", 0x4100, 0, "A:\\FILE.TXT", true},
        {"39h make directory", 0x3900, 0, "A:\\NEW", true},
        {"3Bh change directory", 0x3B00, 0, "A:\\", true},
        {"43h attributes", 0x4301, 0, "A:\\FILE.TXT", true},
        {"56h rename", 0x5600, 0, "A:\\FILE.TXT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.raised.clear();
        platform::Near p = c.path.empty() ? buffer : f.text(c.path);
        // DX is the drive number for 0Eh and the path or buffer otherwise; DI gets the same path
        // because rename takes its new name there.
        f.call(c.ax, 0, c.cx, c.ax == 0x0E00 ? 0 : p, 0, p);
        if (!c.raises) {
            EXPECT_TRUE(f.raised.empty());
            continue;
        }
        ASSERT_EQ(f.raised.size(), 1u);
        // Bit 7 of AH is clear for a disk error, AL holds the drive counted from 0, and DI holds
        // the error code.
        EXPECT_EQ(f.raised[0].ah & 0x80, 0) << "a disk error";
        EXPECT_EQ(f.raised[0].al, 0) << "drive A";
        EXPECT_EQ(f.raised[0].di, 2) << "drive not ready";
        EXPECT_TRUE(f.failed());
        EXPECT_EQ(f.error(), 0x53) << "the fail answer";
    }
    f.raised.clear();
    // 36h has no error code to return and reports failure as 0xFFFF in AX. Its DL counts from 1,
    // so 2 is B, while the handler sees B as 1.
    EXPECT_EQ(f.call(0x3600, 0, 0, 2).ax, 0xFFFF) << "36h for B";
    EXPECT_EQ(f.call(0x4700, 0, 0, 1, buffer).ax, 0x53) << "47h for A";
    ASSERT_EQ(f.raised.size(), 2u);
    EXPECT_EQ(f.raised[0].al, 1);
    EXPECT_EQ(f.raised[1].al, 0);
}

TEST(CriticalError, AnswersActAsDosDoes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> answers;
        bool insert_on_second;  // the disk goes in when the handler is entered the second time
        uint16_t error;         // 0: the open succeeds
        size_t raised;
    };
    const Case cases[] = {
        {"fail", {3}, false, 0x53, 1},
        {"ignore is taken as fail", {0}, false, 0x53, 1},
        {"retry until the disk is in", {1, 1}, true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotReady f;
        // A copy, because the handler removes each answer as it gives it.
        f.answers = c.answers;
        f.on_raise = [&] {
            // The first retry still finds no disk. The second call creates the file before
            // answering 1, so the next try succeeds with two calls in all.
            if (c.insert_on_second && f.raised.size() == 2) f.tree.file("floppy-a/FILE.TXT", "on the disk");
        };
        int h = f.open("A:\\FILE.TXT");
        EXPECT_EQ(f.raised.size(), c.raised);
        if (c.error) {
            EXPECT_EQ(h, -1);
            EXPECT_EQ(f.error(), c.error);
        } else {
            ASSERT_GE(h, 5);
            EXPECT_EQ(f.read_all(h), "on the disk");
        }
    }
    NotReady f;
    f.answers = {2};
    // Abort does not come back to the caller: ProgramEnd leaves through open.
    EXPECT_THROW(f.open("A:\\FILE.TXT"), machine::ProgramEnd) << "abort ends the program";
}

TEST(CriticalError, AVanishedDirectoryIsNotReadyToo) {
    NotReady f;
    // A file of the same name exists on C, so an open that went to the wrong drive would succeed
    // and be noticed.
    f.tree.file("FILE.TXT", "here");
    testing_support::TempTree other;
    fs::path gone = other.dir("drive-e");
    // Index 4 is E, as A is 0. The drive is put straight into the table and its directory removed
    // afterwards, as if it had vanished while the machine was running.
    f.ds->m.drives.table.drives[4] = machine::Drive{'E', gone.string(), {}, "", {}, false, {}};
    fs::remove(gone);
    EXPECT_EQ(f.open("E:\\FILE.TXT"), -1);
    ASSERT_EQ(f.raised.size(), 1u);
    EXPECT_EQ(f.raised[0].al, 4);
}

// The program's hook, with the message window it draws its prompt in.
struct Hooked : DosFixture {
    // The key stream runs on_key each time the program reads a key.
    struct KeyBuffer : std::streambuf {
        std::function<void()> on_key;
        char key = ' ';
        int reads = 0;
        int underflow() override {
            // Ends the input after 10 keys, so a prompt that keeps coming back cannot go on
            // reading forever.
            if (reads >= 10) return traits_type::eof();
            // Counted before on_key runs, so the callback sees 2 while the second key is being
            // read.
            ++reads;
            if (on_key) on_key();
            // The buffer holds a single character, so the next read has to call underflow again
            // and on_key runs for each key.
            setg(&key, &key, &key + 1);
            return traits_type::to_int_type(key);
        }
    };

    Hooked()
        : DosFixture([](machine::MachineConfig& c) {
              c.drives.push_back({'A', c.working_dir + "/floppy-a"});
              c.drives.push_back({'B', c.working_dir + "/floppy-b"});
          }) {
        // The base class is named because a string stream's own rdbuf() hides the one that takes a
        // buffer.
        ds->keys.std::ios::rdbuf(&keys);
        screen::init_windows();
        screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
        // Must be read before the hook goes in, or it would hold the hook itself.
        original = machine::get_vector(ds->m, 0x24);
        platform::install_critical_handler();
    }

    std::string row(int r) const {
        std::string out;
        for (int c = 0; c < 80; ++c) out += static_cast<char>(ds->m.video.at(r, c).code);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    int open(const std::string& path) {
        platform::Near p = text(path);
        // Goes through the program's file_open, unlike the fixture's own open. The extra byte is
        // for the terminating zero.
        int h = platform::file_open(platform::text_at(p, static_cast<uint32_t>(path.size() + 1)));
        platform::pool_free(p);
        return h;
    }

    KeyBuffer keys;
    machine::FarPtr original;
};

TEST(CriticalError, HookPromptsForADiskInAOrBAndRetries) {
    struct Case {
        char drive;
        const char* prompt;
    };
    const Case cases[] = {{'A', "Install disk in drive A: - "}, {'B', "Install disk in drive B: - "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        Hooked f;
        // Adding 32 turns an ASCII capital into its small letter: A gives floppy-a.
        std::string dir = std::string("floppy-") + static_cast<char>(c.drive + 32);
        // The first key comes without a disk, the second after it went in.
        f.keys.on_key = [&] {
            // Key 1 is read with the drive still empty, so the retry fails and the prompt returns;
            // the file appears during key 2 and the next retry opens it.
            if (f.keys.reads == 2) f.tree.file(dir + "/FILE.TXT", "data");
        };
        int h = f.open(std::string(1, c.drive) + ":\\FILE.TXT");
        EXPECT_GE(h, 5) << "the open succeeds as if nothing happened";
        EXPECT_EQ(f.keys.reads, 2) << "the prompt came back while the drive stayed empty";
        EXPECT_EQ(f.row(24), std::string(" ") + c.prompt + "  Press any key to continue");
        platform::file_close(h);
    }
}

TEST(CriticalError, HookPassesEverythingElseToThePreviousHandler) {
    Hooked f;
    machine::FarPtr previous = machine::get_vector(f.ds->m, 0x90);
    EXPECT_EQ(previous, f.original) << "the previous handler is kept in vector 90h";
    EXPECT_NE(machine::get_vector(f.ds->m, 0x24), f.original);

    struct Case {
        const char* name;
        uint8_t ah, al;
        uint16_t di;
    };
    // Each case misses one condition of the hook: the disk error bit, the not-ready code 2, or a
    // drive that is A or B.
    const Case cases[] = {
        {"not a disk error", 0x80, 0, 2},
        {"write protected in A", 0x00, 0, 0},
        {"drive C not ready", 0x00, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HandlerRegs r{};
        r.set_ah(c.ah);
        r.set_al(c.al);
        r.di = c.di;
        // Called directly, without the kernel. AL goes in as 0 or 2, so the 3 checked below can
        // come only from the handler chain.
        platform::critical_error_handler(r);
        EXPECT_EQ(r.al(), 3) << "the default handler fails the call";
        EXPECT_EQ(f.keys.reads, 0) << "no prompt";
    }

    // A not-ready C through the kernel: the call fails and the program carries on.
    testing_support::TempTree other;
    fs::path gone = other.dir("drive-c");
    // Drive C now points at a directory that is removed on the next line.
    f.ds->m.drives.table.drives[2]->host_root = gone.string();
    fs::remove(gone);
    EXPECT_EQ(f.open("C:\\FILE.TXT"), platform::FILE_ERROR);
    EXPECT_FALSE(dirmodel::remove_directory(f.c_text("C:\\X")));
    EXPECT_EQ(f.keys.reads, 0);
    EXPECT_EQ(f.row(24), "");

    // For drive 2, which is C, the second argument comes back unchanged.
    EXPECT_EQ(platform::prompt_disk_retry(2, 0x31), 0x31);
    // Taking the hook out has to put the earlier handler back into vector 24h.
    platform::remove_critical_handler();
    EXPECT_EQ(machine::get_vector(f.ds->m, 0x24), f.original);
}

}  // namespace
