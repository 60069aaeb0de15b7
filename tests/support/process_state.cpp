/*
 * Turns the text of /proc into answers about processes a test did not necessarily start. Each
 * question reads /proc afresh and keeps nothing between calls, so an answer may be out of date as
 * soon as it is given, and callers poll. Single-process questions go through process_stat, while
 * those about children or groups filter one pass over all processes. A process may vanish between
 * two reads, so a missing file gives an empty string or no value instead of an exception.
 */
#include "support/process_state.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace testing_support {

namespace {

// A file of /proc whole, "" when it cannot be read: the process may end while it is read (a
// stream would throw then).
std::string proc_file(pid_t pid, const char* name) {
    std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    // /proc files report no useful size, so the text is gathered until read gives 0. A read error
    // ends the loop too and keeps what came before it.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

std::string first_line(pid_t pid, const char* name) {
    std::string text = proc_file(pid, name);
    return text.substr(0, text.find('\n'));
}

// The value of a field of /proc/pid/status ("SigPnd:"), "" without it.
std::string status_field(pid_t pid, const std::string& field) {
    std::istringstream status(proc_file(pid, "status"));
    // The name must stand at the start of the line: "voluntary_ctxt_switches:" therefore does not
    // match the "nonvoluntary_ctxt_switches:" line. The value keeps its leading blank, which atol
    // and strtoull skip.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return line.substr(field.size());
    return "";
}

// Every process now, with what its stat line says.
std::vector<std::pair<pid_t, ProcessStat>> all_processes() {
    std::vector<std::pair<pid_t, ProcessStat>> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = ::readdir(proc)) {
        std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto pid = static_cast<pid_t>(std::atol(name.c_str()));
        // A process that ended after its directory was listed has no stat line any more and is
        // left out.
        if (std::optional<ProcessStat> stat = process_stat(pid)) out.emplace_back(pid, *stat);
    }
    ::closedir(proc);
    return out;
}

bool stopped_or_ended(char state) { return state == 'T' || state == 't' || state == 'Z' || state == 'X'; }

}  // namespace

std::optional<ProcessStat> process_stat(pid_t pid) {
    std::string line = first_line(pid, "stat");
    // The command name in parentheses may hold anything, also ") ".
    size_t close = line.rfind(')');
    // In "7 (a) b) S 1 7" the last parenthesis is the one before " S", so the rest starts at the
    // state. A line cut off right after the name gives no value.
    if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
    std::istringstream rest(line.substr(close + 2));
    ProcessStat stat;
    // The session and the terminal's number are read only to get past them to tpgid.
    pid_t session = 0;
    int tty = 0;
    if (!(rest >> stat.state >> stat.ppid >> stat.pgrp >> session >> tty >> stat.tpgid)) return std::nullopt;
    return stat;
}

bool ended(pid_t pid) {
    std::optional<ProcessStat> stat = process_stat(pid);
    return !stat || stat->state == 'Z' || stat->state == 'X';
}

std::string command_name(pid_t pid) { return first_line(pid, "comm"); }

std::vector<pid_t> descendants_of(pid_t parent) {
    std::vector<std::pair<pid_t, ProcessStat>> processes = all_processes();
    std::vector<pid_t> found{parent};
    // The list grows while it is walked, so grandchildren are found in turn: from {10} to {10, 11,
    // 12}, then 11's child 13 is added. It goes by index because push_back may move the elements.
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, stat] : processes)
            if (stat.ppid == found[i]) found.push_back(pid);
    found.erase(found.begin());
    return found;
}

pid_t child_of(pid_t parent) {
    for (const auto& [pid, stat] : all_processes())
        if (stat.ppid == parent) return pid;
    return -1;
}

pid_t descendant_running(pid_t ancestor, const std::vector<std::string>& words) {
    std::string wanted;
    // The kernel ends each argument with a NUL, so {"sh", "-c"} must equal the 6 bytes sh, NUL,
    // -c, NUL. Arguments with blanks in them thus stay distinct.
    for (const std::string& w : words) wanted += w + '\0';
    for (pid_t pid : descendants_of(ancestor))
        if (proc_file(pid, "cmdline") == wanted) return pid;
    return -1;
}

long context_switches(pid_t pid) {
    std::string voluntary = status_field(pid, "voluntary_ctxt_switches:");
    std::string forced = status_field(pid, "nonvoluntary_ctxt_switches:");
    if (voluntary.empty() || forced.empty()) return -1;
    return std::atol(voluntary.c_str()) + std::atol(forced.c_str());
}

std::string process_tree(pid_t pid) {
    std::vector<pid_t> all = descendants_of(pid);
    all.insert(all.begin(), pid);
    std::string text;
    for (pid_t p : all) {
        std::optional<ProcessStat> stat = process_stat(p);
        if (!stat) continue;
        text += std::to_string(p) + " " + stat->state + " group " + std::to_string(stat->pgrp) + " parent " +
                std::to_string(stat->ppid) + " " + command_name(p) + " in " + first_line(p, "wchan") + "\n";
    }
    return text;
}

bool stopped_with_descendants(pid_t pid) {
    std::vector<pid_t> all = descendants_of(pid);
    all.insert(all.begin(), pid);
    for (pid_t p : all) {
        std::optional<ProcessStat> stat = process_stat(p);
        // A descendant that vanished since the list was made can no longer write, so it does not
        // count against the answer.
        if (!stat || stopped_or_ended(stat->state)) continue;
        // A shell waiting in the kernel for its vfork child (stopped before its exec) stops as
        // soon as it leaves the kernel: the stop signal waits for it.
        uint64_t pending = std::strtoull(status_field(p, "ShdPnd:").c_str(), nullptr, 16) |
                           std::strtoull(status_field(p, "SigPnd:").c_str(), nullptr, 16);
        // Signal n is bit n - 1 of the hexadecimal mask: with SIGSTOP as 19, that is bit 18, or
        // 40000.
        if (stat->state == 'D' && (pending & (uint64_t{1} << (SIGSTOP - 1)))) continue;
        return false;
    }
    // Ended descendants are accepted, but pid itself must still exist, or a dead program would
    // pass for a stopped one.
    return !ended(pid);
}

bool group_waits(pid_t pgrp) {
    // State D counts as busy, since such a wait usually ends without any input. A group with no
    // processes left counts as waiting.
    for (const auto& [pid, stat] : all_processes())
        if (stat.pgrp == pgrp && (stat.state == 'R' || stat.state == 'D')) return false;
    return true;
}

bool in_foreground(pid_t pid) {
    std::optional<ProcessStat> stat = process_stat(pid);
    // tpgid is -1 for a process without a terminal, hence the test for a positive value.
    return stat && stat->tpgid > 0 && stat->tpgid == stat->pgrp;
}

bool waits_in_foreground(pid_t pid) {
    std::optional<ProcessStat> stat = process_stat(pid);
    return stat && stat->tpgid > 0 && stat->tpgid == stat->pgrp && group_waits(stat->pgrp);
}

}  // namespace testing_support
