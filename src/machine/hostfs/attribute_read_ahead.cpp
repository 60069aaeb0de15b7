#include "machine/hostfs/attribute_read_ahead.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "machine/hostfs/dos_attributes.hpp"

namespace machine {

namespace {

constexpr size_t BATCH = 16;  // indices a thread takes at a time

bool still_kept(const KeptAttributes& k, const struct stat& st) {
    return k.valid && k.ino == st.st_ino && k.ctime.tv_sec == st.st_ctim.tv_sec && k.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

struct Reading {
    const HostDir& dir;
    const DirListing& listing;
    dev_t dev;
    bool attributes;  // whether the directory's device has them
    int64_t granularity_ns;
    ReadAhead& run;

    // One entry: its stat, and what read_attributes keeps for it.
    void entry(uint32_t index) const {
        const ListedEntry& e = listing.entries[index];
        if (e.type == DT_LNK) return;  // what it stands for is its target
        struct stat st{};
        if (::fstatat(dir.fd.fd, e.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return;
        run.stats[index - run.from] = AheadStat::of(st);
        run.read[index - run.from] = 1;
        KeptAttributes& kept = listing.kept[index];
        if (!attributes || st.st_dev != dev || still_kept(kept, st)) return;
        KeptAttributes fresh;
        if (!read_xattr_attributes(dir.fd.fd, e.host.c_str(), st, kind_of(st), fresh)) return;
        if (!time_settled(st.st_ctim, granularity_ns)) return;
        fresh.valid = true;
        kept = fresh;
    }
};

}  // namespace

void read_ahead(const HostState& files, const HostDir& dir, const DirListing& listing,
                const std::vector<uint32_t>& indices, int64_t granularity_ns, ReadAhead& run, unsigned lanes) {
    run.stats.assign(run.to - run.from, {});
    run.read.assign(run.to - run.from, 0);
    struct stat st{};
    if (::fstat(dir.fd.fd, &st) != 0) return;
    Reading reading{dir, listing, st.st_dev, files.without_xattrs.count(st.st_dev) == 0, granularity_ns, run};
    std::atomic<size_t> next{0};
    // Each thread writes only the records at the indices it took.
    auto work = [&]() noexcept {
        try {
            for (;;) {
                size_t from = next.fetch_add(BATCH, std::memory_order_relaxed);
                if (from >= indices.size()) return;
                size_t to = std::min(indices.size(), from + BATCH);
                for (size_t i = from; i < to; ++i) reading.entry(indices[i]);
            }
        } catch (...) {
            // An index taken and not read stays for the search.
        }
    };
    size_t batches = (indices.size() + BATCH - 1) / BATCH;
    size_t helpers = std::min<size_t>(lanes > 0 ? lanes - 1 : 0, batches > 0 ? batches - 1 : 0);
    std::vector<std::jthread> threads;
    try {
        threads.reserve(helpers);
        for (size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    } catch (...) {
        // Fewer threads: the ones started and this one take the rest.
    }
    work();
    for (std::jthread& t : threads) t.join();
}

}  // namespace machine
