// Other processes as /proc shows them, for tests that wait on what a process does: its state,
// its groups and terminal, its children and command line.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessStat {
    char state = 0;  // R running, S sleeping, D in the disk, T stopped, Z ended ...
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t tpgid = 0;  // the foreground group of its terminal
};

// Nothing when the process is gone.
std::optional<ProcessStat> process_stat(pid_t pid);
// The process has ended (reaped or not yet).
bool ended(pid_t pid);
// The name of the program it runs ("bash"), or "" when it is gone.
std::string command_name(pid_t pid);
// Every process whose parent is parent, and theirs, and so on.
std::vector<pid_t> descendants_of(pid_t parent);
// A child of parent, or -1.
pid_t child_of(pid_t parent);
// A descendant of ancestor whose command line is exactly these words, or -1.
pid_t descendant_running(pid_t ancestor, const std::vector<std::string>& words);
// The process's voluntary and forced context switches together: they grow only while it runs
// (-1 when it is gone).
long context_switches(pid_t pid);
// The process and its descendants, a line each (pid, state, group, parent, name, where it
// waits), for messages.
std::string process_tree(pid_t pid);
// The process and all its descendants are stopped (or ended, not yet reaped, or about to stop
// as they leave the kernel): none can write.
bool stopped_with_descendants(pid_t pid);
// No process of the group is running or about to run: each waits (for input, a child, a
// timer) or is stopped.
bool group_waits(pid_t pgrp);
// The process has the terminal: its group is the terminal's foreground group.
bool in_foreground(pid_t pid);
// The process has the terminal and its group waits there (for input, or a child).
bool waits_in_foreground(pid_t pid);

}  // namespace testing_support
