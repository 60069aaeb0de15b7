// The confinement table of programs started from the panels: each way a child starts (Shell,
// Edit, eXecute of a COM, EXE and BAT file) against each way a path can leave the drive, with a
// sentinel tree outside the drive whose fingerprint must not change. The editor, the shell and
// the drive's programs are small scripts that record their working directory and arguments,
// write to every file they are given and touch a file where they run; the programs outside
// the drive touch a file there, so that any of them running shows in the fingerprint.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "host/command_line.hpp"
#include "support/host_programs.hpp"
#include "support/session.hpp"

namespace testing_support {

enum class LaunchChild { Shell, Edit, ExecuteCom, ExecuteExe, ExecuteBat };
enum class LaunchEscape {
    LinkOut,                 // the entry the child is started on is a link leading outside
    LinkToLinkOut,           // a link to such a link
    ArgumentLinkOut,         // a typed argument names a link leading outside
    ArgumentLinkToLinkOut,   // a typed argument names a link to such a link
    SwapBetweenKeys,         // the panel's directory becomes a link out between listing and key
    SwapBetweenKeysFromAnotherProcess,  // the same, made while the real binary waits on its FIFO
};
constexpr LaunchChild ALL_LAUNCH_CHILDREN[] = {LaunchChild::Shell, LaunchChild::Edit, LaunchChild::ExecuteCom,
                                               LaunchChild::ExecuteExe, LaunchChild::ExecuteBat};
constexpr LaunchEscape ALL_LAUNCH_ESCAPES[] = {
    LaunchEscape::LinkOut,         LaunchEscape::LinkToLinkOut,   LaunchEscape::ArgumentLinkOut,
    LaunchEscape::ArgumentLinkToLinkOut, LaunchEscape::SwapBetweenKeys, LaunchEscape::SwapBetweenKeysFromAnotherProcess};

// Lines the bridge writes on the child's standard error when it runs nothing.
constexpr const char* REFUSED_ARGUMENT = "Access denied";
constexpr const char* REFUSED_DIRECTORY = "Invalid directory";

struct LaunchCase {
    std::string name;
    bool applies = true;      // Shell takes no arguments
    std::string keys_before;  // the keys before the swap (the listing read)
    std::string keys_after;   // the launch, a snapshot at the key after the child, and Quit
    bool runs = false;        // the program the user asked for runs (inside the drive)
    std::string line;         // what the user reads on standard error ("" for nothing)
    std::string message;      // the message line after the launch, outer blanks dropped
};
LaunchCase launch_case(LaunchChild child, LaunchEscape escape);

// A tree: the drive c, the sentinel tree outside, out (records), moved (where a swapped
// directory goes).
struct LaunchFixture {
    LaunchFixture(LaunchChild child, LaunchEscape escape);
    TempTree t;
    LaunchChild child;
    LaunchEscape escape;
    ScopedEnv shell;

    std::filesystem::path drive() const { return t.root / "c"; }
    std::filesystem::path errors_file() const { return t.root / "errors"; }
    // The host command line of the run: the drive, more host options, the /E switch.
    std::vector<std::string> command_line(const std::vector<std::string>& more_options = {}) const;
    host::HostOptions options() const;
    // For the swap escapes: the panel's directory SUB moves away, a link to outside in its place.
    void swap_if_asked();
    // Every name under the sentinel tree with its type, mode, size, time and contents.
    std::string outside_fingerprint() const;
    // The record of the program asked for, the lines on standard error (errors_file()).
    void expect_outcome(const LaunchCase& c) const;
};

}  // namespace testing_support
