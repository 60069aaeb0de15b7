// Copying on host directories, on each file system asked for (by default the build tree's and
// /dev/shm when it is a tmpfs): one 256 MiB file, 800 files of 4 KiB, and the 800 again into a
// directory that already holds 5,000 files.
//
// The whole program first: build/duodir started headless with a key script that opens D:\ on
// the right and copies all files to it, beside cp in the same run, and for the big file beside
// a plain read/write loop at the buffer size the run copies with; the tools take turns, each
// round in another order, and each figure is the median and range of the rounds. Then the copy
// engine in process (the space check, the progress line and copy_file per file, as Copy runs
// them) against cp, and the host calls of the whole program's copy as strace -c -f counts them.
//
// copy_bench [--rounds N] [--dir PATH]... [big|small|crowd]; "big", "small" or "crowd" runs the
// engine on that work alone, once (for profiling). The work directory under each PATH is
// duodir-copy-bench.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine_copy.hpp"
#include "support/data_segment_fixture.hpp"
#include "whole_runs.hpp"

namespace {

namespace fs = std::filesystem;
using bench_runs::Spread;
using bench_runs::spread;
using bench_runs::Tool;

constexpr uint64_t BIG_BYTES = 256ull << 20;
constexpr int SMALL_FILES = 800;
constexpr int SMALL_BYTES = 4096;
constexpr int CROWD_FILES = 5000;
constexpr int DEFAULT_ROUNDS = 7;
// The copy buffer a whole run copying the big file out of a directory of its own gets, when
// strace cannot tell (it then reads it from the run itself).
constexpr long DEFAULT_BIG_BUFFER = 57344;

void write_file(const fs::path& p, uint64_t bytes, char fill) {
    std::ofstream f(p, std::ios::binary);
    std::string block(1 << 20, fill);
    for (uint64_t left = bytes; left > 0;) {
        auto n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        f.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

void fresh_directory(const fs::path& p) {
    fs::remove_all(p);
    fs::create_directories(p);
}

double seconds(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t entries(const fs::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

void expect_entries(const fs::path& dir, size_t n, const char* what) {
    if (entries(dir) == n) return;
    std::fprintf(stderr, "%s: %s holds %zu entries, not %zu\n", what, dir.c_str(), entries(dir), n);
    std::exit(1);
}

// A headless machine with C = from and D = to, windows laid out for the progress line.
struct EngineMachine {
    EngineMachine(const fs::path& from, const fs::path& to) : ds("", config(from, to)) {
        bench_copy::lay_out_windows();
    }
    static machine::MachineConfig config(const fs::path& from, const fs::path& to) {
        machine::MachineConfig c;
        c.working_dir = from.string();
        c.drives = {{'C', from.string()}, {'D', to.string()}};
        return c;
    }
    testing_support::DataSegmentFixture ds;
};

// The machine is built inside the timing: its set-up is part of a run, and small.
double engine_copy(const fs::path& from, const fs::path& to, const std::vector<std::string>& names, uint32_t size) {
    return seconds([&] {
        EngineMachine m(from, to);
        if (!bench_copy::copy_names("D:\\", names, size)) std::exit(1);
    });
}

// Puts the file on the disk and out of the host's page cache, so the next copy reads it cold.
void evict(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) std::exit(1);
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// What a program that only copies does: read and write through one buffer of the given size.
double read_write_loop(const fs::path& from, const fs::path& to, size_t buffer) {
    std::vector<char> block(buffer);
    return seconds([&] {
        int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0) std::exit(1);
        for (ssize_t n; (n = ::read(in, block.data(), block.size())) > 0;)
            if (::write(out, block.data(), static_cast<size_t>(n)) != n) std::exit(1);
        if (::close(in) != 0 || ::close(out) != 0) std::exit(1);
    });
}

const char* verdict(double ratio, double goal) { return ratio <= goal ? "met" : "not met"; }

struct Work {
    fs::path root, big, small, out, crowd;
    std::vector<std::string> names;
    std::string fs_type;
};

void fill_crowd(const Work& w) {
    fresh_directory(w.crowd);
    for (int i = 0; i < CROWD_FILES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "G%04d.DAT", i);
        std::ofstream(w.crowd / name) << 'g';
    }
}

Work make_work(const fs::path& base, bool with_big) {
    Work w;
    w.root = base / "duodir-copy-bench";
    fresh_directory(w.root);
    w.big = w.root / "big", w.small = w.root / "small", w.out = w.root / "out", w.crowd = w.root / "crowd";
    fs::create_directories(w.big);
    fs::create_directories(w.small);
    if (with_big) write_file(w.big / "BIG.DAT", BIG_BYTES, 'b');
    for (int i = 0; i < SMALL_FILES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.DAT", i);
        w.names.push_back(name);
        write_file(w.small / name, SMALL_BYTES, 's');
    }
    w.fs_type = bench_runs::file_system_type(w.root);
    // Past the file system's time granularity, so that the sources' listing is trusted as in a
    // longer run and not read again at every open.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return w;
}

// The whole program beside its peers, and its host calls.
void whole_program(const Work& w, int rounds) {
    namespace br = bench_runs;
    fs::path keys_plain = br::write_keys(w.root / "copy.keys", "<F6>D:\\<Enter><Left>cayq");
    // A directory of more than 800 entries: two messages when it is read, each with a key.
    fs::path keys_crowd = br::write_keys(w.root / "crowd.keys", "<F6>D:\\<Enter>  <Left>cay  q");
    auto duodir = [&](const fs::path& from, const fs::path& to, const fs::path& keys) {
        return br::duodir_run({"C=" + from.string(), "D=" + to.string()}, keys);
    };
    std::printf("whole program (headless --keys) beside its peer, %d rounds interleaved, median (range)\n", rounds);

    auto fresh_out = [&] { fresh_directory(w.out); };
    // The same run copying nothing: start-up, the source's listing, Quit.
    fs::path empty = w.root / "empty";
    fs::path keys_no_copy = br::write_keys(w.root / "no-copy.keys", "q");
    fs::create_directories(empty);
    std::vector<std::vector<double>> small = br::interleaved(
        rounds, {{fresh_out, [&] { return br::timed(duodir(w.small, w.out, keys_plain)); }},
                 {[&] { fs::remove_all(w.out); },
                  [&] { return br::timed({"cp", "-R", "--preserve=timestamps", w.small.string(), w.out.string()}); }},
                 {[] {}, [&] { return br::timed(duodir(w.small, empty, keys_no_copy)); }}});
    expect_entries(w.out, SMALL_FILES, "800 files");
    Spread ds = spread(small[0]), cs = spread(small[1]), ns = spread(small[2]);
    double goal = w.fs_type == "tmpfs" ? 1.5 : 1.2;
    std::printf("  800 files of 4 KiB: duodir %s, cp -R --preserve=timestamps %s: %.2f (goal <= %.1f on %s) %s\n",
                br::ms(ds).c_str(), br::ms(cs).c_str(), ds.median / cs.median, goal, w.fs_type.c_str(),
                verdict(ds.median / cs.median, goal));
    std::printf("    the same run copying nothing (start-up, the source's listing, Quit): %s, %.2f x cp\n",
                br::ms(ns).c_str(), ns.median / cs.median);

    std::vector<std::vector<double>> crowd = br::interleaved(
        rounds, {{[&] { fill_crowd(w); }, [&] { return br::timed(duodir(w.small, w.crowd, keys_crowd)); }},
                 {[&] { fill_crowd(w); },
                  [&] {
                      return br::timed({"cp", "-R", "--preserve=timestamps", (w.small / ".").string(), w.crowd.string()});
                  }}});
    expect_entries(w.crowd, SMALL_FILES + CROWD_FILES, "800 files into 5,000");
    Spread dc = spread(crowd[0]), cc = spread(crowd[1]);
    std::printf("  800 files into a directory of 5,000: duodir %s, cp %s: %.2f; per file %.1f us against %.1f us "
                "into an empty one\n",
                br::ms(dc).c_str(), br::ms(cc).c_str(), dc.median / cc.median, dc.median / SMALL_FILES * 1e6,
                ds.median / SMALL_FILES * 1e6);

    if (fs::exists(w.big / "BIG.DAT")) {
        fs::path trace = w.root / "reads.trace";
        fresh_out();
        long buffer = br::have_strace() ? br::commonest_read(duodir(w.big, w.out, keys_plain), trace) : 0;
        fs::remove(trace);
        bool measured = buffer > 0;
        if (!measured) buffer = DEFAULT_BIG_BUFFER;
        std::vector<std::vector<double>> big = br::interleaved(
            rounds, {{fresh_out, [&] { return br::timed(duodir(w.big, w.out, keys_plain)); }},
                     {fresh_out, [&] { return read_write_loop(w.big / "BIG.DAT", w.out / "BIG.DAT", static_cast<size_t>(buffer)); }},
                     {fresh_out, [&] {
                          return br::timed({"cp", "--preserve=timestamps", (w.big / "BIG.DAT").string(), w.out.string()});
                      }}});
        Spread db = spread(big[0]), lb = spread(big[1]), cb = spread(big[2]);
        std::printf("  256 MiB file: duodir %s, a read/write loop at the run's %ld B%s %s: %.2f (goal <= 1.1) %s; "
                    "cp --preserve=timestamps %s: duodir %.2f x cp, the loop %.2f x cp\n",
                    br::ms(db).c_str(), buffer, measured ? "" : " (assumed: no strace)", br::ms(lb).c_str(),
                    db.median / lb.median, verdict(db.median / lb.median, 1.1), br::ms(cb).c_str(),
                    db.median / cb.median, lb.median / cb.median);
    }

    if (!br::have_strace()) {
        std::printf("  host calls: skipped (strace is not installed; make bench-deps)\n");
        return;
    }
    fs::path trace = w.root / "calls.trace";
    fresh_out();
    std::map<std::string, long> ours = br::system_calls(duodir(w.small, w.out, keys_plain), trace);
    fs::remove_all(w.out);
    std::map<std::string, long> cps =
        br::system_calls({"cp", "-R", "--preserve=timestamps", w.small.string(), w.out.string()}, trace);
    fs::remove(trace);
    std::string most;
    std::vector<std::pair<long, std::string>> by_count;
    for (const auto& [name, calls] : ours)
        if (name != "total") by_count.push_back({calls, name});
    std::sort(by_count.rbegin(), by_count.rend());
    for (size_t i = 0; i < by_count.size() && i < 6; ++i) {
        char part[64];
        std::snprintf(part, sizeof part, "%s%s %.1f", i ? ", " : "", by_count[i].second.c_str(),
                      static_cast<double>(by_count[i].first) / SMALL_FILES);
        most += part;
    }
    double per_file = static_cast<double>(ours["total"]) / SMALL_FILES;
    std::printf("  host calls of the whole run copying 800 files (strace -c -f): duodir %ld, %.1f a file (%s), "
                "cp -R --preserve=timestamps %ld, %.1f a file: goal <= 18 a file %s\n",
                ours["total"], per_file, most.c_str(), cps["total"],
                static_cast<double>(cps["total"]) / SMALL_FILES, verdict(per_file, 18));
}

// The copy engine in process against cp.
void engine(const Work& w, int rounds) {
    namespace br = bench_runs;
    std::printf("copy engine in process (space check, progress line, copy_file), %d rounds interleaved\n", rounds);
    auto cp_big = [&] {
        return br::timed({"cp", "--preserve=timestamps", (w.big / "BIG.DAT").string(), w.out.string()});
    };
    auto engine_big = [&] { return engine_copy(w.big, w.out, {"BIG.DAT"}, BIG_BYTES); };
    auto fresh_out = [&] { fresh_directory(w.out); };
    if (fs::exists(w.big / "BIG.DAT")) {
        auto warm = br::interleaved(rounds, {{fresh_out, engine_big}, {fresh_out, cp_big}});
        auto cold_out = [&] {
            fresh_out();
            evict(w.big / "BIG.DAT");
        };
        auto cold = br::interleaved(rounds, {{cold_out, engine_big}, {cold_out, cp_big}});
        for (auto [what, t] : {std::pair{"in the page cache", &warm}, std::pair{"evicted from the page cache", &cold}}) {
            Spread e = spread((*t)[0]), c = spread((*t)[1]);
            std::printf("  256 MiB file, source %s: engine %s, cp %s: %.2f\n", what, br::ms(e).c_str(),
                        br::ms(c).c_str(), e.median / c.median);
        }
    }
    auto small = br::interleaved(
        rounds, {{fresh_out, [&] { return engine_copy(w.small, w.out, w.names, SMALL_BYTES); }},
                 {[&] { fs::remove_all(w.out); },
                  [&] { return br::timed({"cp", "-R", "--preserve=timestamps", w.small.string(), w.out.string()}); }}});
    std::vector<double> crowded;
    for (int t = 0; t < rounds; ++t) {
        fill_crowd(w);
        crowded.push_back(engine_copy(w.small, w.crowd, w.names, SMALL_BYTES));
    }
    Spread e = spread(small[0]), c = spread(small[1]), k = spread(crowded);
    std::printf("  800 files of 4 KiB: engine %s, cp -R %s: %.2f\n", br::ms(e).c_str(), br::ms(c).c_str(),
                e.median / c.median);

    std::printf("  per file into 5,000 files: %.1f us (%.1f-%.1f), into an empty directory: %.1f us: %.2f "
                "(goal <= 1.15) %s\n",
                k.median / SMALL_FILES * 1e6, k.low / SMALL_FILES * 1e6, k.high / SMALL_FILES * 1e6,
                e.median / SMALL_FILES * 1e6, k.median / e.median, verdict(k.median / e.median, 1.15));
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = DEFAULT_ROUNDS;
    std::vector<fs::path> dirs;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--dir" && i + 1 < argc) dirs.push_back(argv[++i]);
        else if (a == "big" || a == "small" || a == "crowd") only = a;
        else {
            std::fprintf(stderr, "usage: copy_bench [--rounds N] [--dir PATH]... [big|small|crowd]\n");
            return 2;
        }
    }
    if (dirs.empty()) dirs = bench_runs::default_directories("copy-bench-data");
    if (!only.empty()) {
        Work w = make_work(dirs.front(), only == "big");
        if (only == "crowd") fill_crowd(w);
        else fresh_directory(w.out);
        double s = only == "big"     ? engine_copy(w.big, w.out, {"BIG.DAT"}, BIG_BYTES)
                   : only == "small" ? engine_copy(w.small, w.out, w.names, SMALL_BYTES)
                                     : engine_copy(w.small, w.crowd, w.names, SMALL_BYTES);
        std::printf("%s: engine %.3f s\n", only.c_str(), s);
        fs::remove_all(w.root);
        return 0;
    }
    for (const fs::path& dir : dirs) {
        Work w = make_work(dir, true);
        std::printf("== work directory %s on %s\n", w.root.c_str(), w.fs_type.c_str());
        whole_program(w, rounds);
        engine(w, rounds);
        fs::remove_all(w.root);
    }
    return 0;
}
