// Copying 800 files of 4 KiB into a sub-directory of a 16 MB FAT16 image (its root holds only
// 512 entries) through the copy engine on the headless machine (the space check, the progress
// line and copy_file per file, as Copy runs them), against mcopy of the same files into the same
// sub-directory of a fresh copy of the same image. Each side works on a fresh copy of the
// image, the two taking turns; the fastest of five runs each and their ratio are printed (goal:
// at most 1.0), with the whole program's Copy of the same files beside them.
#include <algorithm>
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
#include "support/session.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int FILES = 800, FILE_BYTES = 4096, TRIALS = 5;

double seconds(const std::function<bool()>& run, bool& ok) {
    auto start = std::chrono::steady_clock::now();
    ok = run() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using bench_copy::fastest;

// Entries of SUB in the image, "." and ".." left out.
size_t copied(const fs::path& image) {
    size_t n = testing_support::mdir(image, "SUB").size();
    return n >= 2 ? n - 2 : 0;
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

}  // namespace

// With an argument n, only the copy engine runs, n times, for a profiler to watch.
int main(int argc, char** argv) {
    testing_support::TempTree t;
    fs::path files = t.dir("files");
    std::vector<std::string> names;
    for (int i = 0; i < FILES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.DAT", i);
        names.push_back(name);
        t.file("files/" + names.back(), std::string(FILE_BYTES, static_cast<char>('a' + i % 26)));
    }
    fs::path fresh = testing_support::make_fat_image(t.root, "fresh.img", 16384, {"-F", "16"});
    testing_support::mmd(fresh, "SUB");
    fs::path work = t.root / "work.img";
    auto prepare = [&] { fs::copy_file(fresh, work, fs::copy_options::overwrite_existing); };
    std::vector<std::string> mcopy_args = {"-i", work.string()};
    for (const std::string& n : names) mcopy_args.push_back((files / n).string());
    mcopy_args.push_back("::/SUB/");
    // The whole program: the right panel to E:\SUB, then Copy of all files with yes to the
    // question; the panel read again holds more than 800 entries with "." and "..", which the
    // program says in two messages before Quit.
    prepare();
    host::HostOptions options =
        testing_support::options_from({"--drive", "C=" + files.string(), "--drive", "E=" + work.string()});

    std::vector<double> engine, mcopy, program;
    bool ok = true;
    if (argc > 1) {
        char* end = nullptr;
        long runs = std::strtol(argv[1], &end, 10);
        if (*argv[1] == '\0' || *end != '\0' || runs < 1 || runs > 100000) {
            std::fprintf(stderr, "fat_copy_bench: the number of runs must be a whole number from 1 to 100000\n");
            return 2;
        }
        for (long trial = 0; trial < runs && ok; ++trial) {
            prepare();
            engine.push_back(seconds([&] { return engine_copy(files, work, names); }, ok));
        }
        std::printf("copy engine, fastest of %zu runs: %.3f s\n", engine.size(), engine.empty() ? 0.0 : fastest(engine));
        return ok ? 0 : 1;
    }
    for (int trial = 0; trial < TRIALS && ok; ++trial) {
        prepare();
        mcopy.push_back(seconds([&] { return testing_support::run_tool("mcopy", mcopy_args).status == 0; }, ok));
        ok = ok && copied(work) == FILES;
        prepare();
        engine.push_back(seconds([&] { return engine_copy(files, work, names); }, ok));
        ok = ok && copied(work) == FILES && testing_support::fsck_fat(work).status == 0;
        prepare();
        program.push_back(seconds(
            [&] { return testing_support::run_session(options, "<F6>E:\\SUB<Enter><Left>cay<Esc><Esc>q").status == 0; },
            ok));
        ok = ok && copied(work) == FILES;
    }
    if (!ok) {
        std::printf("a copy did not finish with every file in place and the image clean\n");
        return 1;
    }
    double e = fastest(engine), m = fastest(mcopy), p = fastest(program);
    std::printf("copy of %d files of %d bytes into a sub-directory of a 16 MB FAT16 image, fastest of %d runs\n",
                FILES, FILE_BYTES, TRIALS);
    std::printf("copy engine %.3f s, mcopy %.3f s: ratio %.2f (goal <= 1.0)\n", e, m, e / m);
    std::printf("the whole program's Copy (start, listings, Quit) %.3f s: %.2f x mcopy\n", p, p / m);
    return 0;
}
