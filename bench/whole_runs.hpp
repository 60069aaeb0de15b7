// Whole runs for the copy benchmarks: the real binary started headless with a key script, and
// the peer tools, each timed as a process from its start to its end; rounds interleaved so that
// every tool sees the same state of the host; medians and ranges; the file system a folder lies
// on; and what strace counts of a run (system calls, the size of the reads it makes).
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench_runs {

namespace fs = std::filesystem;

// Median and range of a set of times.
struct Spread {
    double median = 0, low = 0, high = 0;
};
inline Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}
// "12.3 ms (11.9-13.0)"
inline std::string ms(const Spread& s) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms (%.1f-%.1f)", s.median * 1e3, s.low * 1e3, s.high * 1e3);
    return text;
}

inline std::string file_system_type(const fs::path& p) {
    struct statfs s{};
    if (::statfs(p.c_str(), &s) != 0) return "unknown";
    switch (static_cast<unsigned long>(s.f_type)) {
        case 0xEF53: return "ext4";
        case 0x01021994: return "tmpfs";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        case 0x794C7630: return "overlayfs";
        default: {
            char hex[32];
            std::snprintf(hex, sizeof hex, "magic 0x%lx", static_cast<unsigned long>(s.f_type));
            return hex;
        }
    }
}

// Where a copy benchmark works by default: $DUODIR_BENCH_DIR, else data_name beside the
// benchmark's binary, and /dev/shm too when it is a tmpfs the user may write.
inline std::vector<fs::path> default_directories(const char* data_name) {
    std::vector<fs::path> dirs;
    if (const char* dir = std::getenv("DUODIR_BENCH_DIR")) dirs.push_back(dir);
    else dirs.push_back(fs::read_symlink("/proc/self/exe").parent_path() / data_name);
    if (file_system_type("/dev/shm") == "tmpfs" && ::access("/dev/shm", W_OK) == 0) dirs.push_back("/dev/shm");
    return dirs;
}

// Runs argv to its end with standard input, output and error on /dev/null (or output to
// out_file); its exit status, -1 when it could not start or did not exit.
inline int run(const std::vector<std::string>& args, const std::string& out_file = "") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.empty() ? "/dev/null" : out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The seconds argv takes from its start to its end; the benchmark stops when it fails.
inline double timed(const std::vector<std::string>& args) {
    auto start = std::chrono::steady_clock::now();
    int status = run(args);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", args[0].c_str(), status);
        std::exit(1);
    }
    return s;
}

// The Duodir binary: $DUODIR_BINARY, else build/duodir beside the folder of this benchmark.
inline std::string duodir_binary() {
    if (const char* b = std::getenv("DUODIR_BINARY")) return b;
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "duodir").string();
}

// A headless run of Duodir on the drives given, reading keys from the script file keys.
inline std::vector<std::string> duodir_run(const std::vector<std::string>& drives, const fs::path& keys) {
    std::vector<std::string> args = {duodir_binary()};
    for (const std::string& d : drives) args.insert(args.end(), {"--drive", d});
    args.insert(args.end(), {"--keys", keys.string(), "--screen", "/dev/null"});
    return args;
}

inline fs::path write_keys(const fs::path& file, const std::string& keys) {
    std::ofstream(file) << keys;
    return file;
}

// One tool of a comparison: made ready for a round (not timed), then run (timed).
struct Tool {
    std::function<void()> prepare;
    std::function<double()> run;
};
// rounds rounds of every tool, the order turning by one each round; the times by tool.
inline std::vector<std::vector<double>> interleaved(int rounds, const std::vector<Tool>& tools) {
    std::vector<std::vector<double>> times(tools.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < tools.size(); ++k) {
            size_t i = (k + static_cast<size_t>(r)) % tools.size();
            tools[i].prepare();
            times[i].push_back(tools[i].run());
        }
    return times;
}

inline bool have_strace() { return run({"strace", "-V"}) == 0; }

// strace -f of argv with its options; the trace's lines (empty when strace is not there).
inline std::vector<std::string> strace_lines(const std::vector<std::string>& options,
                                             const std::vector<std::string>& args, const fs::path& trace) {
    std::vector<std::string> full = {"strace", "-f", "-o", trace.string()};
    full.insert(full.end(), options.begin(), options.end());
    full.insert(full.end(), args.begin(), args.end());
    std::vector<std::string> lines;
    if (run(full) != 0) return lines;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The system calls of argv and its children as strace -c -f counts them, by name, with
// "total"; empty when strace is not there.
inline std::map<std::string, long> system_calls(const std::vector<std::string>& args, const fs::path& trace) {
    std::map<std::string, long> out;
    for (const std::string& line : strace_lines({"-c"}, args, trace)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        // % time, seconds, usecs/call, calls, [errors,] syscall
        if (w.size() < 5 || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
        out[w.back()] = std::strtol(w[3].c_str(), nullptr, 10);
    }
    return out;
}

// The count that argv's reads ask for most often: the copy buffer of a copy of one big file.
inline long commonest_read(const std::vector<std::string>& args, const fs::path& trace) {
    std::map<long, long> counts;
    for (const std::string& line : strace_lines({"-e", "trace=read"}, args, trace)) {
        size_t close = line.rfind(") = ");
        size_t comma = line.rfind(", ", close);
        if (close == std::string::npos || comma == std::string::npos) continue;
        ++counts[std::strtol(line.c_str() + comma + 2, nullptr, 10)];
    }
    long best = 0, seen = 0;
    for (auto [count, times] : counts)
        if (times > seen) best = count, seen = times;
    return best;
}

}  // namespace bench_runs
