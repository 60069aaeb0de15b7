// Copying 800 files of 4 KiB into a sub-directory of a 16 MB FAT16 image (its root holds only
// 512 entries), on each file system asked for (by default the build tree's and /dev/shm when it
// is a tmpfs), each side on a fresh copy of the same image.
//
// The whole program first: build/duodir started headless with a key script that opens E:\SUB
// on the right and copies all files there, beside mcopy -m of the same files into the same
// sub-directory; the two take turns, each round in the other order, and each figure is the
// median and range of the rounds. Then the copy engine in process (the space check, the
// progress line and copy_file per file, as Copy runs them) against plain mcopy, and the host
// calls of the whole program's copy as strace -c -f counts them. Every run must leave every
// file in place and the image clean.
//
// fat_copy_bench [--rounds N] [--dir PATH]... [RUNS]; with RUNS only the copy engine runs,
// RUNS times, for a profiler to watch.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine_copy.hpp"
#include "support/data_segment_fixture.hpp"
#include "support/fat_tools.hpp"
#include "whole_runs.hpp"

namespace {

namespace fs = std::filesystem;
using bench_runs::Spread;
using bench_runs::spread;

constexpr int FILES = 800, FILE_BYTES = 4096, DEFAULT_ROUNDS = 7;

double seconds(const std::function<bool()>& run) {
    auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::fprintf(stderr, "a copy failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Entries of SUB in the image, "." and ".." left out.
size_t copied(const fs::path& image) {
    size_t n = testing_support::mdir(image, "SUB").size();
    return n >= 2 ? n - 2 : 0;
}

void expect_whole(const fs::path& image, const char* who) {
    if (copied(image) == FILES && testing_support::fsck_fat(image).status == 0) return;
    std::fprintf(stderr, "%s did not leave every file in place and the image clean\n", who);
    std::exit(1);
}

// A headless machine with C = the files and E = the image, windows laid out for the progress
// line; each name copied as Copy copies it.
bool engine_copy(const fs::path& files, const fs::path& image, const std::vector<std::string>& names) {
    machine::MachineConfig c;
    c.working_dir = files.string();
    c.drives = {{'C', files.string()}, {'E', image.string(), true}};
    testing_support::DataSegmentFixture ds("", c);
    bench_copy::lay_out_windows();
    return bench_copy::copy_names("E:\\SUB\\", names, FILE_BYTES);
}

struct Work {
    fs::path root, files, fresh, image;
    std::vector<std::string> names;
    std::string fs_type;
};

Work make_work(const fs::path& base) {
    Work w;
    w.root = base / "duodir-fat-copy-bench";
    fs::remove_all(w.root);
    fs::create_directories(w.root);
    w.files = w.root / "files";
    fs::create_directories(w.files);
    for (int i = 0; i < FILES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.DAT", i);
        w.names.push_back(name);
        std::ofstream(w.files / name, std::ios::binary) << std::string(FILE_BYTES, static_cast<char>('a' + i % 26));
    }
    w.fresh = testing_support::make_fat_image(w.root, "fresh.img", 16384, {"-F", "16"});
    testing_support::mmd(w.fresh, "SUB");
    w.image = w.root / "work.img";
    w.fs_type = bench_runs::file_system_type(w.root);
    return w;
}

void bench_directory(const Work& w, int rounds) {
    namespace br = bench_runs;
    auto prepare = [&] { fs::copy_file(w.fresh, w.image, fs::copy_options::overwrite_existing); };
    std::vector<std::string> mcopy = {"mcopy", "-i", w.image.string()}, mcopy_m = mcopy;
    mcopy_m.push_back("-m");
    for (const std::string& n : w.names) {
        mcopy.push_back((w.files / n).string());
        mcopy_m.push_back((w.files / n).string());
    }
    mcopy.push_back("::/SUB/");
    mcopy_m.push_back("::/SUB/");
    // The panel read again holds more than 800 entries with "." and "..": two messages, each
    // with a key, before Quit.
    fs::path keys = br::write_keys(w.root / "copy.keys", "<F6>E:\\SUB<Enter><Left>cay<Esc><Esc>q");
    std::vector<std::string> duodir = br::duodir_run({"C=" + w.files.string(), "E=" + w.image.string()}, keys);
    // mtools reads no configuration and checks no geometry, as the tests run it.
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);

    // The same run copying nothing: start-up, the files' listing, Quit.
    fs::path untouched = w.root / "untouched.img";
    fs::copy_file(w.fresh, untouched, fs::copy_options::overwrite_existing);
    fs::path keys_no_copy = br::write_keys(w.root / "no-copy.keys", "q");
    std::vector<std::string> no_copy =
        br::duodir_run({"C=" + w.files.string(), "E=" + untouched.string()}, keys_no_copy);

    std::printf("whole program (headless --keys) beside mcopy -m, %d rounds interleaved, median (range)\n", rounds);
    std::vector<std::vector<double>> whole = br::interleaved(
        rounds, {{prepare, [&] {
                      double s = br::timed(duodir);
                      expect_whole(w.image, "duodir");
                      return s;
                  }},
                 {prepare, [&] {
                      double s = br::timed(mcopy_m);
                      expect_whole(w.image, "mcopy -m");
                      return s;
                  }},
                 {[] {}, [&] { return br::timed(no_copy); }}});
    Spread d = spread(whole[0]), m = spread(whole[1]), n = spread(whole[2]);
    std::printf("  800 files of 4 KiB into SUB of a 16 MB FAT16 image: duodir %s, mcopy -m %s: %.2f (goal <= 1.2) %s\n",
                br::ms(d).c_str(), br::ms(m).c_str(), d.median / m.median, d.median / m.median <= 1.2 ? "met" : "not met");
    std::printf("    the same run copying nothing (start-up, the files' listing, Quit): %s, %.2f x mcopy -m\n",
                br::ms(n).c_str(), n.median / m.median);

    std::printf("copy engine in process (space check, progress line, copy_file), %d rounds interleaved\n", rounds);
    std::vector<std::vector<double>> engine = br::interleaved(
        rounds, {{prepare, [&] {
                      double s = seconds([&] { return engine_copy(w.files, w.image, w.names); });
                      expect_whole(w.image, "the copy engine");
                      return s;
                  }},
                 {prepare, [&] {
                      double s = seconds([&] { return br::run(mcopy) == 0; });
                      expect_whole(w.image, "mcopy");
                      return s;
                  }}});
    Spread e = spread(engine[0]), p = spread(engine[1]);
    std::printf("  the same copy: engine %s, mcopy %s: %.2f\n", br::ms(e).c_str(), br::ms(p).c_str(), e.median / p.median);

    if (!br::have_strace()) {
        std::printf("  host calls: skipped (strace is not installed; make bench-deps)\n");
        return;
    }
    fs::path trace = w.root / "calls.trace";
    prepare();
    std::map<std::string, long> ours = br::system_calls(duodir, trace);
    prepare();
    std::map<std::string, long> theirs = br::system_calls(mcopy_m, trace);
    fs::remove(trace);
    std::printf("  host calls of the whole run (strace -c -f): duodir %ld, %.1f a file (pwrite64 %.1f), "
                "mcopy -m %ld, %.1f a file\n",
                ours["total"], static_cast<double>(ours["total"]) / FILES,
                static_cast<double>(ours["pwrite64"]) / FILES, theirs["total"],
                static_cast<double>(theirs["total"]) / FILES);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = DEFAULT_ROUNDS;
    long runs = 0;
    std::vector<fs::path> dirs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        char* end = nullptr;
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--dir" && i + 1 < argc) {
            dirs.push_back(argv[++i]);
        } else if ((runs = std::strtol(a.c_str(), &end, 10)) >= 1 && runs <= 100000 && *end == '\0') {
        } else {
            std::fprintf(stderr, "usage: fat_copy_bench [--rounds N] [--dir PATH]... [RUNS from 1 to 100000]\n");
            return 2;
        }
    }
    if (dirs.empty()) dirs = bench_runs::default_directories("fat-copy-bench-data");
    if (runs > 0) {
        Work w = make_work(dirs.front());
        std::vector<double> engine;
        for (long r = 0; r < runs; ++r) {
            fs::copy_file(w.fresh, w.image, fs::copy_options::overwrite_existing);
            engine.push_back(seconds([&] { return engine_copy(w.files, w.image, w.names); }));
        }
        std::printf("copy engine, %ld runs: %s\n", runs, bench_runs::ms(spread(engine)).c_str());
        fs::remove_all(w.root);
        return 0;
    }
    for (const fs::path& dir : dirs) {
        Work w = make_work(dir);
        std::printf("== work directory %s on %s\n", w.root.c_str(), w.fs_type.c_str());
        bench_directory(w, rounds);
        fs::remove_all(w.root);
    }
    return 0;
}
