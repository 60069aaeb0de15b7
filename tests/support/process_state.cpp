#include "support/process_state.hpp"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace testing_support {

namespace {

// Every process now, with what its stat line says.
std::vector<std::pair<pid_t, ProcessStat>> all_processes() {
    std::vector<std::pair<pid_t, ProcessStat>> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto pid = static_cast<pid_t>(std::atol(name.c_str()));
        if (std::optional<ProcessStat> stat = process_stat(pid)) out.emplace_back(pid, *stat);
    }
    return out;
}

std::string field(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line;
}

std::string status_field(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0) return line.substr(name.size());
    return "";
}

bool stopped_or_ended(char state) { return state == 'T' || state == 't' || state == 'Z' || state == 'X'; }

}  // namespace

std::optional<ProcessStat> process_stat(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    // The command name in parentheses may hold anything, also ") ".
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
    std::istringstream rest(line.substr(close + 2));
    ProcessStat stat;
    pid_t session = 0;
    int tty = 0;
    if (!(rest >> stat.state >> stat.ppid >> stat.pgrp >> session >> tty >> stat.tpgid)) return std::nullopt;
    return stat;
}

bool ended(pid_t pid) {
    std::optional<ProcessStat> stat = process_stat(pid);
    return !stat || stat->state == 'Z' || stat->state == 'X';
}

std::string command_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::vector<pid_t> descendants_of(pid_t parent) {
    std::vector<std::pair<pid_t, ProcessStat>> processes = all_processes();
    std::vector<pid_t> found{parent};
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
    for (const std::string& w : words) wanted += w + '\0';
    for (pid_t pid : descendants_of(ancestor)) {
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (text == wanted) return pid;
    }
    return -1;
}

long context_switches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long total = 0;
    int found = 0;
    for (std::string line; std::getline(status, line);) {
        for (const char* field : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            if (line.rfind(field, 0) == 0) {
                total += std::atol(line.c_str() + std::char_traits<char>::length(field));
                ++found;
            }
        }
    }
    return found == 2 ? total : -1;
}

std::string process_tree(pid_t pid) {
    std::vector<pid_t> all = descendants_of(pid);
    all.insert(all.begin(), pid);
    std::string text;
    for (pid_t p : all) {
        std::optional<ProcessStat> stat = process_stat(p);
        if (!stat) continue;
        text += std::to_string(p) + " " + stat->state + " group " + std::to_string(stat->pgrp) + " parent " +
                std::to_string(stat->ppid) + " " + command_name(p) + " in " + field("/proc/" + std::to_string(p) + "/wchan") +
                "\n";
    }
    return text;
}

bool stopped_with_descendants(pid_t pid) {
    std::vector<pid_t> all = descendants_of(pid);
    all.insert(all.begin(), pid);
    for (pid_t p : all) {
        std::optional<ProcessStat> stat = process_stat(p);
        if (!stat) continue;
        if (stopped_or_ended(stat->state)) continue;
        // A shell waiting in the kernel for its vfork child (stopped before its exec) stops as
        // soon as it leaves the kernel: the stop signal waits for it.
        uint64_t pending = std::strtoull(status_field(p, "ShdPnd:").c_str(), nullptr, 16) |
                           std::strtoull(status_field(p, "SigPnd:").c_str(), nullptr, 16);
        if (stat->state == 'D' && (pending & (uint64_t{1} << (SIGSTOP - 1)))) continue;
        return false;
    }
    return !ended(pid);
}

bool group_waits(pid_t pgrp) {
    for (const auto& [pid, stat] : all_processes())
        if (stat.pgrp == pgrp && (stat.state == 'R' || stat.state == 'D')) return false;
    return true;
}

bool in_foreground(pid_t pid) {
    std::optional<ProcessStat> stat = process_stat(pid);
    return stat && stat->tpgid > 0 && stat->tpgid == stat->pgrp;
}

bool waits_in_foreground(pid_t pid) {
    std::optional<ProcessStat> stat = process_stat(pid);
    return stat && stat->tpgid > 0 && stat->tpgid == stat->pgrp && group_waits(stat->pgrp);
}

}  // namespace testing_support
