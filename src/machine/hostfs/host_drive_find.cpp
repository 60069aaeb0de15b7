// Find-first and find-next over host directories, in the kernel's one stable order: "." and
// ".." first in a sub-directory, then the listing. A search names its directory by a number
// the kernel gives each host directory searched (as DOS's cluster number stands for it) and
// counts its position in one generation of that directory's listing.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "machine/dosdefs/dos_errors.hpp"
#include "machine/dosdefs/dos_time.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/hostfs/attribute_read_ahead.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/hostfs/host_drive_fs.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr size_t SNAPSHOTS_KEPT = 32;
constexpr uint32_t MAX_DIRECTORY_NUMBER = 0xFFFFFF;
constexpr size_t READ_AHEAD_FIRST = 1024;               // matches read ahead at a search's start
constexpr int64_t READ_AHEAD_FRESH_NS = 100'000'000;    // how long stats read ahead are reported

DosKey dot_key(int dots) {
    DosKey k;
    for (int i = 0; i < dots; ++i) k.bytes[static_cast<size_t>(i)] = '.';
    return k;
}

void fill_times(FoundEntry& f, const struct stat& st) { dos_date_time(st.st_mtim, f.date, f.time); }

uint32_t dos_size(const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return 0;
    return st.st_size >= 0x100000000ll ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
}

// The find data of "." or "..": the directory itself or its parent.
bool dot_entry(const HostDir& dir, int dots, FoundEntry& out) {
    struct stat st{};
    if (::fstatat(dir.fd.fd, dots == 1 ? "" : "..", &st, dots == 1 ? AT_EMPTY_PATH : 0) != 0) return false;
    out.attributes = attr::DIRECTORY;
    fill_times(out, st);
    out.size = 0;
    out.name = dots == 1 ? "." : "..";
    return true;
}

// The find data of a listed entry: from the stat read ahead when given, else from the entry
// examined now.
bool listed_entry(HostState& files, const HostDir& dir, const DirListing& listing, size_t index, FoundEntry& out,
                  const struct stat* ahead = nullptr) {
    const ListedEntry& e = listing.entries[index];
    EntryTarget t;
    if (ahead) {
        t.st = *ahead;
        t.kind = kind_of(t.st);
    } else if (examine_entry(dir, e, t) != 0) {
        return false;  // gone since the listing
    }
    std::vector<KeptAttributes>& kept = listing.kept;
    if (kept.size() != listing.entries.size()) kept.assign(listing.entries.size(), KeptAttributes{});
    if (t.target) out.attributes = read_attributes(files, t.target.fd, "", t.st, t.kind, e.host, &kept[index]);
    else out.attributes = read_attributes(files, dir.fd.fd, e.host.c_str(), t.st, t.kind, e.host, &kept[index]);
    fill_times(out, t.st);
    out.size = t.kind == EntryKind::Regular ? dos_size(t.st) : 0;
    out.name = dos_text(e.key);
    return true;
}

int64_t since(const timespec& then) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (static_cast<int64_t>(now.tv_sec) - then.tv_sec) * 1'000'000'000 + (now.tv_nsec - then.tv_nsec);
}

// The stats of a run let go (its place kept, so that it is not read again).
void drop_stats(ReadAhead& run) {
    run.stats = {};
    run.read = {};
}

// The run read ahead when this DOS call may report its stats: it was read or last reported in
// this call or the one before, so that nothing the program asked of DOS came between, and
// lately, so that what another process changed on the host since shows.
const ReadAhead* reportable_run(const Machine& m, const DirListing& listing) {
    ReadAhead* run = listing.ahead.run.get();
    if (!run || run->read.empty()) return nullptr;
    if ((m.drives.call_number != run->call && m.drives.call_number != run->call + 2) || since(run->at) > READ_AHEAD_FRESH_NS) {
        drop_stats(*run);
        return nullptr;
    }
    run->call = m.drives.call_number;
    return run;
}

// Before a search looks at the entry at index: the entries from there on that match, read
// ahead in threads when enough are left, in runs that double from a first of READ_AHEAD_FIRST
// matches. A search's first call may start a run anywhere; later calls only go on forward, so
// that searches of one listing at different places do not read in turn again and again.
void read_ahead_from(Machine& m, const HostDir& dir, const std::shared_ptr<const DirListing>& shared,
                     const DosKey& pattern, size_t index, bool first) {
    HostState& files = m.drives.host;
    const DirListing& listing = *shared;
    size_t n = listing.entries.size();
    std::unique_ptr<ReadAhead>& run = listing.ahead.run;
    if (index >= n || n < READ_AHEAD_MIN) return;
    if (run && index >= run->from && index < run->to && (!first || reportable_run(m, listing))) return;
    if (run && !first && index < run->to) return;
    size_t wanted = run && index == run->to ? std::max(READ_AHEAD_FIRST, 2 * (run->to - run->from)) : READ_AHEAD_FIRST;
    std::vector<uint32_t> indices;
    size_t to = index;
    for (; to < n && indices.size() < wanted; ++to)
        if (key_matches(pattern, listing.entries[to].key)) indices.push_back(static_cast<uint32_t>(to));
    if (!run) run = std::make_unique<ReadAhead>();
    *run = ReadAhead{index, to, {}, {}, 0, {}};
    if (indices.size() < READ_AHEAD_MIN) return;  // the run is marked, to be searched one by one
    struct stat st{};
    if (::fstat(dir.fd.fd, &st) != 0) return;
    int64_t granularity = time_granularity(files.listings, dir.fd.fd, st.st_dev);
    std::vector<KeptAttributes>& kept = listing.kept;
    if (kept.size() != n) kept.assign(n, KeptAttributes{});
    std::shared_ptr<const DirListing> latest = files.listings.read_ahead.lock();
    if (latest && latest != shared && latest->ahead.run) drop_stats(*latest->ahead.run);
    files.listings.read_ahead = shared;
    ::clock_gettime(CLOCK_MONOTONIC, &run->at);
    read_ahead(files, dir, listing, indices, granularity, *run);
    run->call = m.drives.call_number;
}

// Into st, the stat read ahead of the entry at index, if the run holds it.
const struct stat* stat_read_ahead(const ReadAhead* run, size_t index, struct stat& st) {
    if (!run || index < run->from || index >= run->to || !run->read[index - run->from]) return nullptr;
    st = run->stats[index - run->from].whole();
    return &st;
}

// Finds the next match in a snapshot from the state's position on.
uint16_t search_from(Machine& m, const SearchSnapshot& snap, SearchState& s, FoundEntry& out, bool first = false) {
    // Shared, as a snapshot may be dropped while the search reads.
    std::shared_ptr<const HostDir> dir = snap.dir;
    std::shared_ptr<const DirListing> listing = snap.listing;
    s.number = snap.number;
    s.generation = snap.generation;
    uint32_t dots = m.drives.host.searched_dirs[snap.number - 1].names.empty() ? 0 : 2;  // the root has none
    uint32_t end = dots + static_cast<uint32_t>(listing->entries.size());
    if (s.position < end)
        read_ahead_from(m, *dir, listing, s.pattern, s.position > dots ? s.position - dots : 0, first);
    const ReadAhead* run = reportable_run(m, *listing);
    for (; s.position < end; ++s.position) {
        FoundEntry f;
        if (s.position < dots) {
            int n = static_cast<int>(s.position) + 1;
            if (!key_matches(s.pattern, dot_key(n)) || !(s.mask & attr::DIRECTORY) || !dot_entry(*dir, n, f)) continue;
        } else {
            size_t index = s.position - dots;
            struct stat ahead{};
            if (!key_matches(s.pattern, listing->entries[index].key) ||
                !listed_entry(m.drives.host, *dir, *listing, index, f, stat_read_ahead(run, index, ahead)))
                continue;
            if (!find_selects(f.attributes, s.mask)) continue;
        }
        ++s.position;
        out = std::move(f);
        return 0;
    }
    s.position = SEARCH_DONE;
    if (listing->ahead.run) drop_stats(*listing->ahead.run);
    return dos_error::NO_MORE_FILES;
}

// The number of a directory searched: the same for every search of the same host directory
// on the drive (as the root or below it: only a sub-directory has "." and ".."), its DOS
// path the latest it was searched by. 0 when the table is full.
uint32_t directory_number(HostState& files, int drive, const std::vector<DosKey>& names, const struct stat& st) {
    auto [it, fresh] = files.dir_numbers.try_emplace({drive, st.st_dev, st.st_ino, names.empty()}, 0);
    if (fresh) {
        if (files.searched_dirs.size() >= MAX_DIRECTORY_NUMBER) {
            files.dir_numbers.erase(it);
            return 0;
        }
        files.searched_dirs.push_back(SearchedDir{drive, names, DevIno{st.st_dev, st.st_ino}, 0});
        it->second = static_cast<uint32_t>(files.searched_dirs.size());
    } else {
        files.searched_dirs[it->second - 1].names = names;
    }
    return it->second;
}

SearchSnapshot* find_snapshot(HostState& files, uint32_t number, uint8_t generation) {
    for (SearchSnapshot& s : files.snapshots)
        if (s.number == number && s.generation == generation) {
            s.used = ++files.snapshot_clock;
            return &s;
        }
    return nullptr;
}

// The snapshot searches of directory number get from now on: the latest one while its
// listing is the same, else a new generation in the place of the one used least lately.
const SearchSnapshot& snapshot_for(HostState& files, uint32_t number, HostDir dir,
                                   std::shared_ptr<const DirListing> listing) {
    SearchedDir& d = files.searched_dirs[number - 1];
    if (SearchSnapshot* latest = find_snapshot(files, number, d.generation); latest && latest->listing == listing)
        return *latest;
    ++d.generation;
    SearchSnapshot fresh{number, d.generation, ++files.snapshot_clock,
                         std::make_shared<const HostDir>(std::move(dir)), std::move(listing)};
    if (files.snapshots.size() < SNAPSHOTS_KEPT) return files.snapshots.emplace_back(std::move(fresh));
    auto oldest = std::min_element(files.snapshots.begin(), files.snapshots.end(),
                                   [](const SearchSnapshot& a, const SearchSnapshot& b) { return a.used < b.used; });
    *oldest = std::move(fresh);
    return *oldest;
}

}  // namespace

// A search by a template lists the directory: its names are given afresh. One name looks up
// what the directory was last listed with.
uint16_t host_find_first(Machine& m, const DosPath& path, SearchState& s, FoundEntry& out) {
    Located at;
    bool listing = has_wildcards(path.names.back());
    if (uint16_t error = locate_path(m, path, at, false, listing ? ListingUse::Listing : ListingUse::Entries))
        return error;
    HostState& files = m.drives.host;
    if (!has_wildcards(at.name)) {
        // One name: that entry alone, without walking the directory, and nothing after it.
        s.position = SEARCH_DONE;
        if (!at.entry ||
            !listed_entry(files, at.dir, *at.listing, static_cast<size_t>(at.entry - at.listing->entries.data()), out) ||
            !find_selects(out.attributes, s.mask))
            return dos_error::NO_MORE_FILES;
        return 0;
    }
    struct stat st{};
    if (::fstat(at.dir.fd.fd, &st) != 0) return dos_error_from_errno(errno);
    std::vector<DosKey> names(at.path.names.begin(), at.path.names.end() - 1);
    uint32_t number = directory_number(files, s.drive, names, st);
    if (number == 0) return dos_error::NO_MORE_FILES;
    return search_from(m, snapshot_for(files, number, std::move(at.dir), at.listing), s, out, true);
}

// The directory's snapshot when it is still kept; else the directory found again by its DOS
// path (the position then counts in its listing as it is now). A directory that has gone or
// been replaced ends the search.
uint16_t host_find_next(Machine& m, SearchState& s, FoundEntry& out) {
    HostState& files = m.drives.host;
    if (s.number == 0 || s.number > files.searched_dirs.size()) return dos_error::NO_MORE_FILES;
    if (files.searched_dirs[s.number - 1].drive != s.drive) return dos_error::NO_MORE_FILES;
    if (const SearchSnapshot* snap = find_snapshot(files, s.number, s.generation)) return search_from(m, *snap, s, out);
    SearchedDir d = files.searched_dirs[s.number - 1];  // a copy: INT 24h may run the kernel
    HostDir dir;
    if (uint16_t error = open_dos_dir(m, d.drive, d.names, d.names.size(), dir))
        return error == dos_error::FAIL_ON_INT24 ? error : dos_error::NO_MORE_FILES;
    struct stat st{};
    if (::fstat(dir.fd.fd, &st) != 0 || DevIno{st.st_dev, st.st_ino} != d.id) return dos_error::NO_MORE_FILES;
    std::shared_ptr<const DirListing> listing;
    if (listing_of(files.listings, dir.fd.fd, listing) != 0) return dos_error::NO_MORE_FILES;
    return search_from(m, snapshot_for(files, s.number, std::move(dir), std::move(listing)), s, out);
}

}  // namespace machine
