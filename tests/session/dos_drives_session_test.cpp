// Whole runs over host directories: the start directory, the host path the run ends in, and
// the critical-error hook installed at start and removed by Quit.
#include <gtest/gtest.h>

#include "machine/machine.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;

TEST(DosDrivesSession, StartsInTheWorkingDirectoryAndEndsThere) {
    TempTree t;
    t.file("Long Dir/inner/FILE.TXT", "x");
    host::HostOptions o = drive_c(t.root);
    o.config.working_dir = (t.root / "Long Dir" / "inner").string();
    SessionResult r = run_session(o, "q");
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.cwd_host_path, (t.root / "Long Dir" / "inner").string()) << "real host names, not aliases";
    EXPECT_EQ(r.machine.dos.drive_table.current, 2);
}

TEST(DosDrivesSession, QuitRemovesTheCriticalErrorHook) {
    TempTree t;
    SessionResult r = run_session(drive_c(t.root), "q");
    EXPECT_EQ(r.status, 0) << r.message;
    machine::FarPtr previous = machine::get_vector(r.machine, 0x90);
    EXPECT_EQ(machine::get_vector(r.machine, 0x24), previous) << "INT 24h holds the handler of before again";
    EXPECT_NE(previous, machine::get_vector(r.machine, 0x91)) << "vector 90h was set at start";
}

}  // namespace
