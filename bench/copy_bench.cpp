// Copying through the copy engine on the headless machine (the space check, the progress line
// and copy_file per file, as Copy runs them) against cp on the same file system in the same
// run: one 256 MiB file, 800 files of 4 KiB, and the 800 again into a directory that already
// holds 5,000 files. Prints the ratios. The work directory is $DUODIR_BENCH_DIR, else a folder
// beside this executable in the build tree.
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
#include <string>
#include <thread>
#include <vector>

#include "engine_copy.hpp"
#include "support/data_segment_fixture.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t BIG_BYTES = 256ull << 20;
constexpr int SMALL_FILES = 800;
constexpr int SMALL_BYTES = 4096;
constexpr int CROWD_FILES = 5000;
constexpr int TRIALS = 5;

fs::path work_directory() {
    if (const char* dir = std::getenv("DUODIR_BENCH_DIR")) return fs::path(dir) / "duodir-copy-bench";
    return fs::read_symlink("/proc/self/exe").parent_path() / "copy-bench-data";
}

std::string file_system_type(const fs::path& p) {
    struct statfs s{};
    if (::statfs(p.c_str(), &s) != 0) return "unknown";
    switch (static_cast<unsigned long>(s.f_type)) {
        case 0xEF53: return "ext2/3/4";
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

void write_file(const fs::path& p, uint64_t bytes, char fill) {
    std::ofstream f(p, std::ios::binary);
    std::string block(1 << 20, fill);
    for (uint64_t left = bytes; left > 0;) {
        auto n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        f.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

std::string small_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.DAT", i);
    return name;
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

void run_cp(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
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
    // Each name as Copy copies it: space check, progress line, copy_file.
    void copy(const std::vector<std::string>& names, uint32_t size) {
        if (!bench_copy::copy_names("D:\\", names, size)) std::exit(1);
    }
    testing_support::DataSegmentFixture ds;
};

// Puts the file on the disk and out of the host's page cache, so the next copy reads it cold.
void evict(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) std::exit(1);
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

using bench_copy::fastest;

struct Pair {
    double engine, cp;
};

// Alternates the two so both see the same state of the host's caches; the fastest of TRIALS each.
Pair measure(const std::function<void()>& prepare, const std::function<void()>& engine,
             const std::function<void()>& cp) {
    std::vector<double> e, c;
    for (int t = 0; t < TRIALS; ++t) {
        prepare();
        c.push_back(seconds(cp));
        prepare();
        e.push_back(seconds(engine));
    }
    return {fastest(e), fastest(c)};
}

}  // namespace

int main(int argc, char** argv) {
    // "big", "small" or "crowd" (the 800 into the 5,000) runs that part only (for profiling).
    std::string only = argc > 1 ? argv[1] : "";
    fs::path work = work_directory();
    fresh_directory(work);
    fs::path big = work / "big", small = work / "small", out = work / "out", crowd = work / "crowd";
    fs::create_directories(big);
    fs::create_directories(small);
    if (only != "small" && only != "crowd") write_file(big / "BIG.DAT", BIG_BYTES, 'b');
    std::vector<std::string> names;
    for (int i = 0; i < SMALL_FILES; ++i) {
        names.push_back(small_name(i));
        write_file(small / names.back(), SMALL_BYTES, 's');
    }
    std::printf("work directory %s on %s\n", work.c_str(), file_system_type(work).c_str());
    // Past the file system's time granularity, so that the sources' listing is trusted as in
    // the full run (where the big copies come first) and not read again at every open.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    auto engine_copy = [&](const fs::path& from, const fs::path& to, const std::vector<std::string>& n, uint32_t size) {
        return [&, n, size] {
            EngineMachine m(from, to);
            m.copy(n, size);
        };
    };
    auto fill_crowd = [&] {
        fresh_directory(crowd);
        for (int i = 0; i < CROWD_FILES; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "G%04d.DAT", i);
            std::ofstream(crowd / name) << 'g';
        }
    };
    // The machine is built inside the timing: its set-up is part of a run, and small.
    if (only == "small" || only == "crowd") {
        fs::path to = out;
        if (only == "crowd") fill_crowd(), to = crowd;
        else fresh_directory(out);
        std::printf("800 files of 4 KiB%s: engine %.3f s\n", only == "crowd" ? " into 5,000 files" : "",
                    seconds(engine_copy(small, to, names, SMALL_BYTES)));
        fs::remove_all(work);
        return 0;
    }
    auto cp_big = [&] { run_cp({"cp", "--preserve=timestamps", (big / "BIG.DAT").string(), out.string()}); };
    Pair big_copy = measure([&] { fresh_directory(out); }, engine_copy(big, out, {"BIG.DAT"}, BIG_BYTES), cp_big);
    Pair cold_copy = measure([&] { fresh_directory(out); evict(big / "BIG.DAT"); },
                             engine_copy(big, out, {"BIG.DAT"}, BIG_BYTES), cp_big);
    std::printf("256 MiB file, source in the page cache: engine %.3f s, cp --preserve=timestamps %.3f s, ratio %.2f "
                "(goal <= 1.3 on a disk file system)\n",
                big_copy.engine, big_copy.cp, big_copy.engine / big_copy.cp);
    std::printf("256 MiB file, source evicted from the page cache: engine %.3f s, cp --preserve=timestamps %.3f s, ratio %.2f\n",
                cold_copy.engine, cold_copy.cp, cold_copy.engine / cold_copy.cp);
    if (only == "big") {
        fs::remove_all(work);
        return 0;
    }
    Pair small_copy = measure([&] { fs::remove_all(out); fs::create_directories(out); },
                              engine_copy(small, out, names, SMALL_BYTES),
                              [&] { fs::remove_all(out); run_cp({"cp", "-R", "--preserve=timestamps", small.string(), out.string()}); });
    std::vector<double> crowded;
    for (int t = 0; t < TRIALS; ++t) {
        fill_crowd();
        crowded.push_back(seconds(engine_copy(small, crowd, names, SMALL_BYTES)));
    }
    double crowded_s = fastest(crowded);

    std::printf("800 files of 4 KiB: engine %.3f s, cp -R --preserve=timestamps %.3f s, ratio %.2f (goal <= 1.0)\n",
                small_copy.engine, small_copy.cp, small_copy.engine / small_copy.cp);
    std::printf("per file into 5,000 files: %.1f us, into an empty directory: %.1f us, ratio %.2f (goal <= 1.2)\n",
                crowded_s / SMALL_FILES * 1e6, small_copy.engine / SMALL_FILES * 1e6, crowded_s / small_copy.engine);
    fs::remove_all(work);
    return 0;
}
