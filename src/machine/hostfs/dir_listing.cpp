#include "machine/hostfs/dir_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "machine/unique_fd.hpp"

namespace machine {

namespace {

constexpr size_t CACHE_LIMIT = 256;
constexpr int64_t FINE_GRANULARITY_NS = 50'000'000;      // local file systems: a clock tick
constexpr int64_t COARSE_GRANULARITY_NS = 2'000'000'000;  // FAT times, network file systems

struct KeyHash {
    size_t operator()(const DosKey& k) const {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, k.bytes.data(), 8);
        std::memcpy(&b, k.bytes.data() + 8, 3);
        return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull));
    }
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

namespace {

const ListedEntry* find_in(const std::vector<ListedEntry>& entries, const DosKey& key) {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const ListedEntry& e, const DosKey& k) { return e.key < k; });
    return it != entries.end() && it->key == key ? &*it : nullptr;
}

// A DOS name as two integers that order as its bytes do: sorting compares no bytes one by one.
struct PackedKey {
    uint64_t high = 0;
    uint32_t low = 0;
    friend auto operator<=>(const PackedKey&, const PackedKey&) = default;
};

PackedKey packed(const DosKey& k) {
    PackedKey p;
    for (size_t i = 0; i < 8; ++i) p.high = p.high << 8 | k.bytes[i];
    for (size_t i = 8; i < 11; ++i) p.low = p.low << 8 | k.bytes[i];
    return p;
}

}  // namespace

const ListedEntry* DirListing::find(const DosKey& key) const {
    const ListedEntry* found = find_in(entries, key);
    return found || added.empty() ? found : find_in(added, key);
}

bool takes_name_alone(const DirListing& listing, const std::string& host, const DosKey& key) {
    if (listing.find(key)) return false;
    if (std::optional<DosKey> legal = legal_dos_key(host)) return *legal == key;
    return alias_key(host, 0) == key;
}

DirListing name_entries(std::vector<ListedEntry> raw) {
    size_t n = raw.size();
    std::vector<PackedKey> keys(n);
    std::vector<uint8_t> upper(n, 0);
    std::vector<uint32_t> legal, aliased;
    legal.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        bool up = false;
        if (auto key = legal_dos_key(raw[i].host, &up)) {
            raw[i].key = *key;
            keys[i] = packed(*key);
            upper[i] = up;
            legal.push_back(i);
        } else {
            aliased.push_back(i);
        }
    }
    // Among names that upper-case alike, the all-upper-case spelling keeps the name, else the
    // bytewise first; the others get aliases.
    std::sort(legal.begin(), legal.end(), [&](uint32_t a, uint32_t b) {
        if (keys[a] != keys[b]) return keys[a] < keys[b];
        if (upper[a] != upper[b]) return upper[a] > upper[b];
        return raw[a].host < raw[b].host;
    });
    // The legal names kept, in order: looked up by halving, with no table to build.
    std::vector<PackedKey> held;
    held.reserve(legal.size());
    size_t unsettled = 0;
    for (size_t j = 0; j < legal.size(); ++j) {
        if (j > 0 && keys[legal[j]] == keys[legal[j - 1]]) {
            aliased.push_back(legal[j]);
            ++unsettled;
        } else {
            held.push_back(keys[legal[j]]);
        }
    }
    // Aliases in bytewise order of their host names, so that on a clash the greater name
    // moves to its next hash value.
    std::sort(aliased.begin(), aliased.end(), [&](uint32_t a, uint32_t b) { return raw[a].host < raw[b].host; });
    std::unordered_set<DosKey, KeyHash> given;
    given.reserve(aliased.size() * 2);
    for (uint32_t i : aliased) {
        for (uint32_t attempt = 0;; ++attempt) {
            DosKey key = alias_key(raw[i].host, attempt);
            if (!std::binary_search(held.begin(), held.end(), packed(key)) && given.insert(key).second) {
                raw[i].key = key;
                keys[i] = packed(key);
                if (attempt > 0) ++unsettled;
                break;
            }
        }
    }
    // The DOS names are now all different: the entries in their order, each moved once.
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    std::vector<ListedEntry> sorted;
    sorted.reserve(n);
    for (uint32_t i : order) sorted.push_back(std::move(raw[i]));
    return DirListing{std::move(sorted), {}, unsettled, {}, {}};
}

namespace {

// Names the entries again from their host names alone, as a fresh reading would.
void rename_all(DirListing& listing) {
    merge_added(listing);
    for (ListedEntry& e : listing.entries) e.key = DosKey{};
    listing = name_entries(std::move(listing.entries));
}

// A name added where no other entry's name changes with it: a legal name nobody holds keeps
// it, another name takes its first alias when that is free. Else all are named again. It
// waits in added until enough have come to merge them in one pass: about the square root of
// the entries, so that neither the merges nor the inserts into added grow with the directory.
void add_entry(DirListing& listing, const std::string& host, uint8_t type) {
    constexpr size_t FEWEST_MERGED = 16;
    std::optional<DosKey> key = legal_dos_key(host);
    DosKey wanted = key ? *key : alias_key(host, 0);
    if (listing.find(wanted)) {
        merge_added(listing);
        listing.entries.push_back(ListedEntry{host, DosKey{}, type});
        rename_all(listing);
        return;
    }
    std::vector<ListedEntry>& added = listing.added;
    auto at = std::lower_bound(added.begin(), added.end(), wanted,
                               [](const ListedEntry& e, const DosKey& k) { return e.key < k; });
    added.insert(at, ListedEntry{host, wanted, type});
    if (added.size() >= FEWEST_MERGED && added.size() * added.size() >= listing.entries.size()) merge_added(listing);
}

}  // namespace

void merge_added(DirListing& listing) {
    if (listing.added.empty()) return;
    std::vector<ListedEntry>& entries = listing.entries;
    std::vector<ListedEntry>& added = listing.added;
    bool kept_beside = listing.kept.size() == entries.size();
    std::vector<ListedEntry> merged;
    std::vector<KeptAttributes> kept;
    merged.reserve(entries.size() + added.size());
    if (kept_beside) kept.reserve(entries.size() + added.size());
    size_t i = 0, j = 0;
    while (i < entries.size() || j < added.size()) {
        if (j == added.size() || (i < entries.size() && entries[i].key < added[j].key)) {
            if (kept_beside) kept.push_back(listing.kept[i]);
            merged.push_back(std::move(entries[i++]));
        } else {
            if (kept_beside) kept.push_back(KeptAttributes{});
            merged.push_back(std::move(added[j++]));
        }
    }
    entries = std::move(merged);
    if (kept_beside) listing.kept = std::move(kept);
    added.clear();
}

void add_listed(DirListing& listing, const std::string& host, uint8_t type) {
    add_entry(listing, host, type);
    merge_added(listing);
}

void remove_listed(DirListing& listing, const std::string& host) {
    merge_added(listing);
    auto it = std::find_if(listing.entries.begin(), listing.entries.end(),
                           [&](const ListedEntry& e) { return e.host == host; });
    if (it == listing.entries.end()) return;
    size_t index = static_cast<size_t>(it - listing.entries.begin());
    if (listing.kept.size() == listing.entries.size())
        listing.kept.erase(listing.kept.begin() + static_cast<std::ptrdiff_t>(index));
    listing.entries.erase(it);
    // A name gone may give a sibling its legal name back, or an alias its first hash value.
    if (listing.unsettled > 0) rename_all(listing);
}

void apply_own_change(ListingCache& cache, int dirfd, std::shared_ptr<const DirListing> was, const OwnChange& change) {
    struct stat st{};
    if (::fstat(dirfd, &st) != 0) return;
    auto it = cache.kept.find(DevIno{st.st_dev, st.st_ino});
    if (it == cache.kept.end()) return;
    if (it->second.listing != was) {
        cache.kept.erase(it);
        return;
    }
    was.reset();
    // A search under way counts its positions in the listing it was given: it keeps that one.
    std::shared_ptr<DirListing>& listing = it->second.listing;
    if (listing.use_count() > 1) listing = std::make_shared<DirListing>(*listing);
    listing->ahead.run.reset();  // its indices are those of the entries before the change
    if (!change.removed.empty()) remove_listed(*listing, change.removed);
    if (!change.added.empty()) add_entry(*listing, change.added, change.added_type);
    it->second = ListingCache::Kept{st.st_mtim, st.st_ctim, false, std::move(listing), true};
}

int read_listing(int dirfd, DirListing& out) {
    int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        return err;
    }
    std::vector<ListedEntry> raw;
    errno = 0;
    while (dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        raw.push_back(ListedEntry{name, DosKey{}, d->d_type});
    }
    int err = errno;
    ::closedir(dir);
    if (err) return err;
    out = name_entries(std::move(raw));
    return 0;
}

int64_t time_granularity(ListingCache& cache, int fd, dev_t dev) {
    auto it = cache.granularity_ns.find(dev);
    if (it != cache.granularity_ns.end()) return it->second;
    int64_t g = COARSE_GRANULARITY_NS;
    struct statfs fs{};
    if (::fstatfs(fd, &fs) == 0) {
        switch (static_cast<uint64_t>(fs.f_type)) {
            case 0xEF53:      // ext2, ext3, ext4
            case 0x01021994:  // tmpfs
            case 0x58465342:  // xfs
            case 0x9123683E:  // btrfs
            case 0x794C7630:  // overlayfs
            case 0x2FC12FC1:  // zfs
            case 0xF2F52010:  // f2fs
                g = FINE_GRANULARITY_NS;
                break;
            default: break;
        }
    }
    cache.granularity_ns[dev] = g;
    return g;
}

bool time_settled(const timespec& t, int64_t granularity_ns) {
    constexpr int64_t NS_PER_SECOND = 1'000'000'000;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds first: a time centuries away would overflow the age in nanoseconds.
    int64_t seconds = 0;
    if (__builtin_sub_overflow(static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(t.tv_sec), &seconds))
        return t.tv_sec < 0;
    int64_t margin = granularity_ns / NS_PER_SECOND + 1;
    if (seconds > margin) return true;
    if (seconds < -margin) return false;
    return seconds * NS_PER_SECOND + (now.tv_nsec - t.tv_nsec) > granularity_ns;
}

int listing_of(ListingCache& cache, int dirfd, std::shared_ptr<const DirListing>& out, bool lookup_only) {
    struct stat st{};
    if (::fstat(dirfd, &st) != 0) return errno;
    DevIno id{st.st_dev, st.st_ino};
    auto it = cache.kept.find(id);
    int64_t g = time_granularity(cache, dirfd, st.st_dev);
    bool settled = time_settled(st.st_mtim, g) && time_settled(st.st_ctim, g);
    if (it != cache.kept.end() && same_time(it->second.mtime, st.st_mtim) && same_time(it->second.ctime, st.st_ctim) &&
        (it->second.trusted || (it->second.patched && !settled))) {
        std::shared_ptr<DirListing>& kept = it->second.listing;
        if (!lookup_only && !kept->added.empty()) {
            // Merged where it is unless someone holds it as it was.
            if (kept.use_count() > 1) kept = std::make_shared<DirListing>(*kept);
            kept->ahead.run.reset();  // its indices are those of the entries before the merge
            merge_added(*kept);
        }
        out = kept;
        return 0;
    }
    auto listing = std::make_shared<DirListing>();
    if (int err = read_listing(dirfd, *listing)) return err;
    if (cache.kept.size() >= CACHE_LIMIT) cache.kept.clear();
    cache.kept[id] = ListingCache::Kept{st.st_mtim, st.st_ctim, settled, listing};
    out = std::move(listing);
    return 0;
}

}  // namespace machine
