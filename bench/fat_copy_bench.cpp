// Copying 800 files of 4 KiB into a sub-directory of a 16 MB FAT16 image (its root holds only
// 512 entries): Duodir's Copy of all the files of a host directory, on the headless machine,
// against mcopy of the same files into the same sub-directory of a fresh copy of the same
// image. Each side runs on a fresh copy of the image, a few times; the medians and their ratio
// are printed (goal: at most 1.0).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fat_tools.hpp"
#include "support/session.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int FILES = 800, FILE_BYTES = 4096, RUNS = 5;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Entries of SUB in the copy, "." and ".." left out; the run is void when they are not all there.
size_t copied(const fs::path& image) {
    size_t n = testing_support::mdir(image, "SUB").size();
    return n >= 2 ? n - 2 : 0;
}

}  // namespace

int main() {
    testing_support::TempTree t;
    fs::path files = t.dir("files");
    for (int i = 0; i < FILES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.DAT", i);
        t.file("files/" + std::string(name), std::string(FILE_BYTES, static_cast<char>('a' + i % 26)));
    }
    fs::path fresh = testing_support::make_fat_image(t.root, "fresh.img", 16384, {"-F", "16"});
    testing_support::mmd(fresh, "SUB");
    fs::path work = t.root / "work.img";
    fs::copy_file(fresh, work);
    std::vector<std::string> mcopy_args = {"-i", work.string()};
    for (const auto& e : fs::directory_iterator(files)) mcopy_args.push_back(e.path().string());
    mcopy_args.push_back("::/SUB/");

    // Drive C holds the files, E the image; the right panel goes to E:\SUB, then Copy with the
    // scope "All" and yes to the question; the panel read again holds more than 800 entries
    // with "." and "..", which the program says in two messages before Quit.
    host::HostOptions options =
        testing_support::options_from({"--drive", "C=" + files.string(), "--drive", "E=" + work.string()});
    const std::string keys = "<F6>E:\\SUB<Enter><Left>cay<Esc><Esc>q";

    std::vector<double> duodir, mcopy;
    for (int run = 0; run < RUNS; ++run) {
        fs::copy_file(fresh, work, fs::copy_options::overwrite_existing);
        Clock::time_point start = Clock::now();
        testing_support::SessionResult r = testing_support::run_session(options, keys);
        duodir.push_back(seconds_since(start));
        if (r.status != 0 || copied(work) != FILES) {
            std::printf("Duodir's copy did not finish: status %d, %zu files copied. %s\n", r.status, copied(work),
                        r.message.c_str());
            return 1;
        }

        fs::copy_file(fresh, work, fs::copy_options::overwrite_existing);
        start = Clock::now();
        testing_support::ToolRun m = testing_support::run_tool("mcopy", mcopy_args);
        mcopy.push_back(seconds_since(start));
        if (m.status != 0 || copied(work) != FILES) {
            std::printf("mcopy did not finish: %s\n", m.output.c_str());
            return 1;
        }
    }
    double d = median(duodir), m = median(mcopy);
    std::printf("copy of %d files of %d bytes into a sub-directory of a 16 MB FAT16 image, median of %d runs\n",
                FILES, FILE_BYTES, RUNS);
    std::printf("Duodir %.3f s, mcopy %.3f s: ratio %.2f (goal <= 1.0)\n", d, m, d / m);
    return 0;
}
