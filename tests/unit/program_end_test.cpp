// The end of a program closes every file handle it left open, on each way out, as DOS does:
// the return to PSP:0000, INT 23h, the abort answer to a critical error, a key script that ran
// out and an internal error.
#include <dirent.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "machine/console/headless_console.hpp"
#include "machine/internal_error.hpp"
#include "machine/loader.hpp"
#include "machine/machine.hpp"
#include "machine/real_memory.hpp"
#include "support/session.hpp"

namespace {

using namespace machine;

enum class WayOut { Return, CtrlC, CriticalAbort, KeysRanOut, InternalError };
// The program's entry function receives only a ProgramStart, so the test passes the chosen way out
// through this global, set before each run.
WayOut g_way = WayOut::Return;

constexpr uint16_t PATH_OFFSET = 0x100;

Regs dos(Machine& m, uint16_t ax, uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.dx = dx;
    interrupt(m, 0x21, r);
    return r;
}

// Opens C:\OPEN.TXT twice, then leaves as g_way says.
void entry(const ProgramStart& start) {
    Machine& m = *start.machine;
    const char path[] = "C:\\OPEN.TXT";
    // The size includes the terminating NUL, which DOS needs to find the end of the path.
    copy_in(m.memory, linear(start.data_segment, PATH_OFFSET), path, sizeof path);
    dos(m, 0x3D00, PATH_OFFSET);
    // The second open of the same file takes another handle, so closing just one at the end would
    // not pass.
    dos(m, 0x3D00, PATH_OFFSET);
    switch (g_way) {
        case WayOut::Return: return;
        case WayOut::CtrlC: {
            Regs r;
            call_vector(m, 0x23, r);
            return;
        }
        case WayOut::CriticalAbort: {
            // Answer 2 in AL tells DOS to abort the program. The handler must be in place before
            // the open below, which fails because drive A is mapped to a directory that does not
            // exist.
            set_vector(m, 0x24, register_handler(m, [](Machine&, Regs& r) { r.set_al(2); }));
            const char floppy[] = "A:\\F.TXT";
            copy_in(m.memory, linear(start.data_segment, PATH_OFFSET), floppy, sizeof floppy);
            dos(m, 0x3D00, PATH_OFFSET);
            return;
        }
        // Function 08h waits for a key, and the test's key stream is empty, so the script runs out
        // at the first read.
        case WayOut::KeysRanOut: dos(m, 0x0800); return;
        case WayOut::InternalError: internal_error("test"); return;
    }
}

// The count includes the directory's own entries and the descriptor opendir uses, so it means
// something only when compared with another call.
int open_descriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

TEST(ProgramEnd, ClosesTheHandlesLeftOpenOnEveryWayOut) {
    const std::pair<WayOut, int> ways[] = {{WayOut::Return, 0}, {WayOut::CtrlC, 0}, {WayOut::CriticalAbort, 0},
                                           {WayOut::KeysRanOut, 3}, {WayOut::InternalError, 1}};
    for (auto [way, status] : ways) {
        SCOPED_TRACE(static_cast<int>(way));
        testing_support::TempTree tree;
        tree.file("OPEN.TXT", "x");
        MachineConfig config;
        config.working_dir = tree.root.string();
        config.drives = {{'C', tree.root.string()}, {'A', (tree.root / "no-disk").string()}};
        std::istringstream keys;
        HeadlessConsole console(keys, HeadlessOutputs{});
        Machine m;
        machine_init(m, config, console);
        g_way = way;
        // Taken after the machine and console are set up, so whatever they hold open is in both
        // counts.
        int before = open_descriptors();
        RunResult result = run_program(m, ProgramImage{256, 1024, entry}, "");
        EXPECT_EQ(result.status, status) << result.message;
        // The machine outlives the program, so its handle table can still be inspected here.
        for (const auto& h : m.drives.files) EXPECT_FALSE(h.has_value());
        EXPECT_EQ(open_descriptors(), before) << "the host descriptors went with the handles";
    }
}

}  // namespace
