// Reading a directory through find first/next (INT 21h functions 4Eh and 4Fh, through the
// gateway, with names, aliases, attributes, dates and sizes in the transfer area) against a
// plain readdir and fstatat scan of the same host directory: warm (the same machine searching
// again) and cold (a fresh machine each time, as a panel's first read in a new process).
// Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "program/dirmodel/dir_entry.hpp"
#include "program/panels/selection.hpp"
#include "program/platform/gateway.hpp"
#include "program/platform/memory_pool.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/static_data.hpp"
#include "program/platform/strings.hpp"
#include "support/data_segment_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// A host directory of n entries: 8.3 names, long names that need aliases, hidden dot files and
// sub-directories, with varied sizes; a third of the files carry DOS attributes.
struct BenchTree {
    explicit BenchTree(int n) {
        std::string pattern = (fs::temp_directory_path() / "duodir-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        char name[64];
        for (int i = 0; i < n; ++i) {
            switch (i % 8) {
                case 0: std::snprintf(name, sizeof name, "Long file name %05d.html", i); break;
                case 1: std::snprintf(name, sizeof name, ".hidden%05d", i); break;
                case 2: std::snprintf(name, sizeof name, "D%05d", i); break;
                default: std::snprintf(name, sizeof name, "F%05d.TXT", i); break;
            }
            fs::path p = root / name;
            if (i % 8 == 2) {
                fs::create_directory(p);
            } else {
                {
                    std::ofstream f(p);
                    f << std::string(static_cast<size_t>(i % 3000), 'x');
                }
                if (i % 3 == 0) {
                    const char* bits = i % 2 ? "0x20" : "0x22";  // archive; hidden and archive
                    ::setxattr(p.c_str(), "user.DOSATTRIB", bits, 4, 0);
                }
            }
        }
    }
    ~BenchTree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

BenchTree& tree(int n) {
    static std::map<int, std::unique_ptr<BenchTree>> trees;
    auto& t = trees[n];
    if (!t) t = std::make_unique<BenchTree>(n);
    return *t;
}

machine::MachineConfig config_for(const fs::path& dir) {
    machine::MachineConfig c;
    c.working_dir = dir.string();
    c.drives = {{'C', dir.string()}};
    return c;
}

// The whole directory through 4Eh / 4Fh; returns the entries found.
int find_all() {
    using namespace platform;
    StackFrame search(85);
    string_append(search.text(), "C:\\", dirmodel::SEARCH_PATTERN);
    dos_regs().ax = 0x4E00;
    dos_regs().cx = 0x16;
    dos_regs().dx = search.offset;
    call_interrupt(0x21);
    int n = 0;
    uint32_t sink = 0;
    while (!carry_set()) {
        const uint8_t* dta = statics().transfer_area;
        sink += static_cast<uint32_t>(dta[0x15] + dta[0x16] + dta[0x18] + dta[0x1A] + dta[0x1E]);
        ++n;
        dos_regs().ax = 0x4F00;
        call_interrupt(0x21);
    }
    benchmark::DoNotOptimize(sink);
    return n;
}

void BM_FindFirstNext(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    testing_support::DataSegmentFixture ds("", config_for(tree(n).root));
    dirmodel::set_transfer_area();
    int found = 0;
    for (auto _ : state) found = find_all();
    state.counters["entries"] = found;
    state.SetItemsProcessed(state.iterations() * found);
}

// The same, each time in a fresh machine: nothing of the directory is known yet.
void BM_FindFirstNextCold(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    machine::MachineConfig config = config_for(tree(n).root);
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            testing_support::DataSegmentFixture ds("", config);
            dirmodel::set_transfer_area();
            state.ResumeTiming();
            found = find_all();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["entries"] = found;
    state.SetItemsProcessed(state.iterations() * found);
}

void BM_PlainScan(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    const fs::path& root = tree(n).root;
    int found = 0;
    for (auto _ : state) {
        DIR* d = ::opendir(root.c_str());
        int fd = ::dirfd(d);
        struct stat st;
        off_t sink = 0;
        found = 0;
        while (dirent* e = ::readdir(d)) {
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) sink += st.st_size + st.st_mtime;
            ++found;
        }
        ::closedir(d);
        benchmark::DoNotOptimize(sink);
    }
    state.counters["entries"] = found;
    state.SetItemsProcessed(state.iterations() * found);
}

// The program's own read of the list (at most 800 entries), each record from the pool.
void BM_ReadDirectory(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    testing_support::DataSegmentFixture ds("", config_for(tree(n).root));
    dirmodel::set_transfer_area();
    platform::Near list = platform::pool_alloc(dirmodel::ENTRY_LIST_BYTES);
    for (auto _ : state) {
        dirmodel::read_directory("C:\\", list);
        for (int i = 1; dirmodel::slot(list, i) != 0; ++i) platform::pool_free(dirmodel::slot(list, i));
    }
}

BENCHMARK(BM_FindFirstNext)->Arg(800)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindFirstNextCold)->Arg(800)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainScan)->Arg(800)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDirectory)->Arg(800)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration by name for the ratios: the median when runs are
// repeated, else the one run.
struct RatioReporter : benchmark::ConsoleReporter {
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times[name] = r.GetAdjustedRealTime();
                medians[name] = true;
            } else if (r.run_type == Run::RT_Iteration && !medians[name]) {
                times[name] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, bool> medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& name, int n) {
        std::string suffix = "/" + std::to_string(n);
        auto f = reporter.times.find(name + suffix), p = reporter.times.find("BM_PlainScan" + suffix);
        return f != reporter.times.end() && p != reporter.times.end() && p->second > 0 ? f->second / p->second : 0.0;
    };
    double r800 = ratio("BM_FindFirstNext", 800), r10k = ratio("BM_FindFirstNext", 10000);
    std::printf("find first/next vs plain scan: %.2fx at 800 entries (goal <= 2.0x), %.2fx at 10000 entries\n",
                r800, r10k);
    if (r800 > 0) std::printf("ratio at 10000 / ratio at 800: %.2f (goal <= 1.2)\n", r10k / r800);
    std::printf("cold find first/next vs plain scan: %.2fx at 800 entries, %.2fx at 10000 entries (goal <= 1.5x)\n",
                ratio("BM_FindFirstNextCold", 800), ratio("BM_FindFirstNextCold", 10000));
    benchmark::Shutdown();
    return 0;
}
