#include "machine/hostfs/dir_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "machine/hostfs/host_names.hpp"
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

namespace {

// Whether the host name first wins the legal name both upper-case to over second: the
// all-upper-case spelling, else the bytewise first.
bool wins_spelling(const std::string& first, bool first_upper, const std::string& second, bool second_upper) {
    if (first_upper != second_upper) return first_upper;
    return first < second;
}

}  // namespace

bool takes_name_alone(const DirListing& listing, const std::string& host, const DosKey& key) {
    if (listing.find(key)) return false;
    bool upper = false;
    std::optional<DosKey> legal = legal_dos_key(host, &upper);
    if (legal && *legal == key) return true;
    if (legal) {
        // The legal name stays with a sibling only when that sibling spells it and wins it.
        const ListedEntry* holder = listing.find(*legal);
        bool holder_upper = false;
        if (!holder || legal_dos_key(holder->host, &holder_upper) != legal ||
            !wins_spelling(holder->host, holder_upper, host, upper))
            return false;
    }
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
    DirListing out;
    out.entries = std::move(sorted);
    out.unsettled = unsettled;
    return out;
}

namespace {

bool by_key(const ListedEntry& a, const ListedEntry& b) { return a.key < b.key; }

// The name a host name takes alone: its legal name, else its first alias.
DosKey own_name(const std::string& host) {
    std::optional<DosKey> legal = legal_dos_key(host);
    return legal ? *legal : alias_key(host, 0);
}

// Names host names that came beside the names that stay and those gone (both by DOS name),
// by the rule of a fresh naming among themselves, never giving a name that stays or is gone:
// a legal name so held sends its file to an alias, an alias to its next hash value. Whether
// each got the name it takes alone.
bool name_newcomers(std::vector<ListedEntry>& newcomers, const std::vector<ListedEntry>& staying,
                    const std::vector<ListedEntry>& gone) {
    std::unordered_set<DosKey, KeyHash> given;
    auto free = [&](const DosKey& k) { return !find_in(staying, k) && !find_in(gone, k) && !given.count(k); };
    struct Legal {
        size_t index;
        DosKey key;
        bool upper;
    };
    std::vector<Legal> legal;
    std::vector<size_t> aliased;
    for (size_t i = 0; i < newcomers.size(); ++i) {
        bool upper = false;
        if (std::optional<DosKey> key = legal_dos_key(newcomers[i].host, &upper)) legal.push_back({i, *key, upper});
        else aliased.push_back(i);
    }
    std::sort(legal.begin(), legal.end(), [&](const Legal& a, const Legal& b) {
        if (a.key != b.key) return a.key < b.key;
        return wins_spelling(newcomers[a.index].host, a.upper, newcomers[b.index].host, b.upper);
    });
    bool alone = true;
    for (size_t j = 0; j < legal.size(); ++j) {
        if ((j > 0 && legal[j].key == legal[j - 1].key) || !free(legal[j].key)) {
            aliased.push_back(legal[j].index);
            alone = false;
        } else {
            newcomers[legal[j].index].key = legal[j].key;
            given.insert(legal[j].key);
        }
    }
    std::sort(aliased.begin(), aliased.end(), [&](size_t a, size_t b) { return newcomers[a].host < newcomers[b].host; });
    for (size_t i : aliased) {
        for (uint32_t attempt = 0;; ++attempt) {
            DosKey key = alias_key(newcomers[i].host, attempt);
            if (!free(key)) continue;
            newcomers[i].key = key;
            given.insert(key);
            if (attempt > 0) alone = false;
            break;
        }
    }
    return alone;
}

// Takes the gone entry of a DOS name or of a host name out of the gone ones.
void ungone(DirListing& listing, const DosKey& key, const std::string& host) {
    std::erase_if(listing.gone, [&](const ListedEntry& e) { return e.key == key || e.host == host; });
}

// A name the kernel added under the DOS name key, every other entry keeping its own. One
// under the name it takes alone waits in added until enough have come to merge them in one
// pass: about the square root of the entries, so that neither the merges nor the inserts into
// added grow with the directory. Any other is merged in at once.
void add_entry(DirListing& listing, const std::string& host, uint8_t type, DosKey key) {
    constexpr size_t FEWEST_MERGED = 16;
    if (!listing.gone.empty()) ungone(listing, key, host);
    if (listing.find(key)) {
        // The call found no entry of that name; should one hold it, the new one is named beside it.
        merge_added(listing);
        std::vector<ListedEntry> one{ListedEntry{host, DosKey{}, type}};
        name_newcomers(one, listing.entries, listing.gone);
        key = one[0].key;
    }
    bool alone = key == own_name(host);
    std::vector<ListedEntry>& added = listing.added;
    auto at = std::lower_bound(added.begin(), added.end(), key,
                               [](const ListedEntry& e, const DosKey& k) { return e.key < k; });
    added.insert(at, ListedEntry{host, key, type});
    if (!alone) {
        listing.differs = true;
        merge_added(listing);
    } else if (added.size() >= FEWEST_MERGED && added.size() * added.size() >= listing.entries.size()) {
        merge_added(listing);
    }
}

}  // namespace

DirListing name_entries_keeping(std::vector<ListedEntry> raw, const DirListing& before) {
    if (before.entries.empty() && before.added.empty() && before.gone.empty()) return name_entries(std::move(raw));
    // What before named, by host name: its entries, those waiting in added, and those gone.
    std::vector<const ListedEntry*> named;
    named.reserve(before.entries.size() + before.added.size() + before.gone.size());
    for (const auto* list : {&before.entries, &before.added, &before.gone})
        for (const ListedEntry& e : *list) named.push_back(&e);
    std::unordered_map<std::string_view, size_t> by_host;
    by_host.reserve(named.size());
    for (size_t i = 0; i < named.size(); ++i) by_host.emplace(named[i]->host, i);
    std::vector<uint8_t> seen(named.size(), 0);
    std::vector<ListedEntry> staying, newcomers;
    staying.reserve(raw.size());
    for (ListedEntry& e : raw) {
        auto it = by_host.find(e.host);
        if (it == by_host.end()) {
            newcomers.push_back(std::move(e));
            continue;
        }
        seen[it->second] = 1;
        e.key = named[it->second]->key;
        staying.push_back(std::move(e));
    }
    DirListing out;
    bool newly_gone = false;
    size_t listed = before.entries.size() + before.added.size();
    for (size_t i = 0; i < named.size(); ++i) {
        if (seen[i]) continue;
        out.gone.push_back(*named[i]);
        newly_gone |= i < listed;
    }
    std::sort(staying.begin(), staying.end(), by_key);
    std::sort(out.gone.begin(), out.gone.end(), by_key);
    bool alone = name_newcomers(newcomers, staying, out.gone);
    // A name gone may give a sibling its name back at the next listing.
    out.differs = before.differs || !alone || (newly_gone && before.unsettled > 0);
    out.unsettled = before.unsettled + (alone ? 0 : newcomers.size());
    std::sort(newcomers.begin(), newcomers.end(), by_key);
    out.entries.reserve(staying.size() + newcomers.size());
    std::merge(std::make_move_iterator(staying.begin()), std::make_move_iterator(staying.end()),
               std::make_move_iterator(newcomers.begin()), std::make_move_iterator(newcomers.end()),
               std::back_inserter(out.entries), by_key);
    return out;
}

void name_afresh(DirListing& listing) {
    if (!listing.differs) {
        listing.gone.clear();
        return;
    }
    merge_added(listing);
    for (ListedEntry& e : listing.entries) e.key = DosKey{};
    listing = name_entries(std::move(listing.entries));
}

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

void add_listed(DirListing& listing, const std::string& host, uint8_t type, const DosKey& key) {
    add_entry(listing, host, type, key);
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
    ListedEntry gone = std::move(*it);
    listing.entries.erase(it);
    // A name gone may give a sibling its legal name back, or an alias its first hash value, at
    // the next listing; until then it names nothing.
    if (listing.unsettled > 0) listing.differs = true;
    auto at = std::lower_bound(listing.gone.begin(), listing.gone.end(), gone, by_key);
    listing.gone.insert(at, std::move(gone));
}

void apply_own_change(ListingCache& cache, int dirfd, std::shared_ptr<const DirListing> was, const OwnChange& change) {
    struct stat st{};
    if (::fstat(dirfd, &st) != 0) return;
    auto it = cache.kept.find(DevIno{st.st_dev, st.st_ino});
    if (it == cache.kept.end()) return;
    // Read again since the caller's (the directory had not settled): the change goes to the
    // newer one, which keeps the names of both.
    was.reset();
    // A search under way counts its positions in the listing it was given: it keeps that one.
    std::shared_ptr<DirListing>& listing = it->second.listing;
    if (listing.use_count() > 1) listing = std::make_shared<DirListing>(*listing);
    listing->ahead.run.reset();  // its indices are those of the entries before the change
    if (!change.removed.empty()) remove_listed(*listing, change.removed);
    if (!change.added.empty()) add_entry(*listing, change.added, change.added_type, change.added_key);
    it->second = ListingCache::Kept{st.st_mtim, st.st_ctim, false, std::move(listing), true, ++cache.clock};
}

namespace {

// The host names in the directory dirfd, without "." and "..".
int read_host_names(int dirfd, std::vector<ListedEntry>& raw) {
    int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        return err;
    }
    errno = 0;
    while (dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        raw.push_back(ListedEntry{name, DosKey{}, d->d_type});
    }
    int err = errno;
    ::closedir(dir);
    return err;
}

// The oldest half of the kept listings let go, so that those in use keep their names.
void make_room(ListingCache& cache) {
    std::vector<uint64_t> used;
    used.reserve(cache.kept.size());
    for (const auto& [id, kept] : cache.kept) used.push_back(kept.used);
    auto middle = used.begin() + static_cast<std::ptrdiff_t>(used.size() / 2);
    std::nth_element(used.begin(), middle, used.end());
    uint64_t cut = *middle;
    std::erase_if(cache.kept, [&](const auto& item) { return item.second.used < cut; });
    if (cache.kept.size() >= CACHE_LIMIT) cache.kept.clear();
}

}  // namespace

int read_listing(int dirfd, DirListing& out) {
    std::vector<ListedEntry> raw;
    if (int err = read_host_names(dirfd, raw)) return err;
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

int listing_of(ListingCache& cache, int dirfd, std::shared_ptr<const DirListing>& out, ListingUse use) {
    struct stat st{};
    if (::fstat(dirfd, &st) != 0) return errno;
    DevIno id{st.st_dev, st.st_ino};
    auto it = cache.kept.find(id);
    int64_t g = time_granularity(cache, dirfd, st.st_dev);
    bool settled = time_settled(st.st_mtim, g) && time_settled(st.st_ctim, g);
    if (it != cache.kept.end() && same_time(it->second.mtime, st.st_mtim) && same_time(it->second.ctime, st.st_ctim) &&
        (it->second.trusted || (it->second.patched && !settled))) {
        it->second.used = ++cache.clock;
        std::shared_ptr<DirListing>& kept = it->second.listing;
        bool rename = use == ListingUse::Listing && kept->differs;
        if (rename || (use != ListingUse::Lookup && !kept->added.empty())) {
            // Changed where it is unless someone holds it as it was.
            if (kept.use_count() > 1) kept = std::make_shared<DirListing>(*kept);
            kept->ahead.run.reset();  // its indices are those of the entries before the change
            merge_added(*kept);
        }
        // Searches never read the names gone: those are let go where they are.
        if (use == ListingUse::Listing) name_afresh(*kept);
        out = kept;
        return 0;
    }
    std::vector<ListedEntry> raw;
    if (int err = read_host_names(dirfd, raw)) return err;
    auto listing = std::make_shared<DirListing>(
        use == ListingUse::Listing || it == cache.kept.end() ? name_entries(std::move(raw))
                                                             : name_entries_keeping(std::move(raw), *it->second.listing));
    if (it == cache.kept.end() && cache.kept.size() >= CACHE_LIMIT) make_room(cache);
    cache.kept[id] = ListingCache::Kept{st.st_mtim, st.st_ctim, settled, listing, false, ++cache.clock};
    out = std::move(listing);
    return 0;
}

void forget_listing(ListingCache& cache, const struct stat& dir) { cache.kept.erase(DevIno{dir.st_dev, dir.st_ino}); }

}  // namespace machine
