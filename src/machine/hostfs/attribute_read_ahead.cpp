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

// What read_attributes keeps for one entry, or nothing.
void read_one(const HostDir& dir, const ListedEntry& e, dev_t dev, int64_t granularity_ns, KeptAttributes& kept) {
    if (e.type == DT_LNK) return;  // its attributes are its target's
    struct stat st{};
    if (::fstatat(dir.fd.fd, e.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISLNK(st.st_mode) || st.st_dev != dev) return;
    KeptAttributes read;
    if (!read_xattr_attributes(dir.fd.fd, e.host.c_str(), st, kind_of(st), read)) return;
    if (!time_settled(st.st_ctim, granularity_ns)) return;
    read.valid = true;
    kept = read;
}

}  // namespace

void read_ahead(const FileState& files, const HostDir& dir, const DirListing& listing,
                const std::vector<uint32_t>& indices, int64_t granularity_ns, unsigned lanes) {
    struct stat st{};
    if (::fstat(dir.fd.fd, &st) != 0 || files.without_xattrs.count(st.st_dev)) return;
    dev_t dev = st.st_dev;
    std::atomic<size_t> next{0};
    // Each thread writes only the records at the indices it took.
    auto work = [&]() noexcept {
        try {
            for (;;) {
                size_t from = next.fetch_add(BATCH, std::memory_order_relaxed);
                if (from >= indices.size()) return;
                size_t to = std::min(indices.size(), from + BATCH);
                for (size_t i = from; i < to; ++i)
                    read_one(dir, listing.entries[indices[i]], dev, granularity_ns, listing.kept[indices[i]]);
            }
        } catch (...) {
            // An index taken and not read stays for the search.
        }
    };
    size_t batches = (indices.size() + BATCH - 1) / BATCH;
    unsigned helpers = static_cast<unsigned>(std::min<size_t>(lanes > 0 ? lanes - 1 : 0, batches > 0 ? batches - 1 : 0));
    std::vector<std::jthread> threads;
    try {
        threads.reserve(helpers);
        for (unsigned i = 0; i < helpers; ++i) threads.emplace_back(work);
    } catch (...) {
        // Fewer threads: the ones started and this one take the rest.
    }
    work();
    for (std::jthread& t : threads) t.join();
}

}  // namespace machine
