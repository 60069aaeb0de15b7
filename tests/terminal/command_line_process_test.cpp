// The real binary's answers to its command line: help, version, and a clear refusal with exit
// status 2 for a bad option.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/session.hpp"

namespace {

struct Ran {
    std::string output;  // standard output and standard error together
    int status = -1;
};

Ran run(const std::string& args) {
    std::string command = std::string("'") + DUODIR_BINARY + "' " + args + " </dev/null 2>&1; echo \"status=$?\"";
    Ran r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
    ::pclose(pipe);
    size_t at = r.output.rfind("status=");
    if (at != std::string::npos) {
        r.status = std::stoi(r.output.substr(at + 7));
        r.output.erase(at);
    }
    return r;
}

TEST(CommandLineProcess, HelpVersionAndBadOptions) {
    testing_support::TempTree t;
    struct Case {
        const char* name;
        std::string args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"help", "--help", 0, "Usage: duodir"},
        {"version", "--version", 0, "duodir 4.05"},
        {"unknown option", "--bogus", 2, "duodir: unknown option --bogus"},
        {"map without C", "--drive D=" + t.root.string(), 2, "the drive map must include C"},
        {"tail too long", std::string(130, 'x'), 2, "longer than 126"},
        {"key script missing", "--keys " + (t.root / "nope").string(), 2, "cannot read the key script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ran r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST(CommandLineProcess, HeadlessRunWritesSnapshotsAndEndsWithTheScriptsStatus) {
    testing_support::TempTree t;
    t.file("keys", "<screen>q");
    std::string screen = (t.root / "screen.txt").string();
    Ran quit = run("--drive C=" + t.root.string() + " --keys " + (t.root / "keys").string() + " --screen " + screen);
    EXPECT_EQ(quit.status, 0) << quit.output;
    std::string snapshot = t.read("screen.txt");
    EXPECT_EQ(snapshot.rfind("screen 1 cursor ", 0), 0u) << snapshot.substr(0, 80);
    EXPECT_EQ(std::count(snapshot.begin(), snapshot.end(), '\n'), 51);

    t.file("short", "<Down>");
    Ran ran_out = run("--drive C=" + t.root.string() + " --keys " + (t.root / "short").string());
    EXPECT_EQ(ran_out.status, 3) << ran_out.output;
    EXPECT_NE(ran_out.output.find("key script ran out"), std::string::npos) << ran_out.output;
}

}  // namespace
