// A host directory read as DOS sees it: every entry with its DOS name, in the kernel's one
// stable order, and a cache that keeps a listing while the directory is unchanged, and
// changes it in place when the kernel itself adds or removes a name. Between two listings of
// a directory (searches of it by a template) its names hold: a file keeps the name it was
// listed under, and a name whose file has gone names nothing.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "machine/dev_ino.hpp"
#include "machine/dosdefs/dos_names.hpp"

namespace machine {

struct ListedEntry {
    std::string host;  // the host name, exact bytes
    DosKey key;        // its DOS name
    uint8_t type = 0;  // d_type as the directory gave it
};

// Attributes read from an entry's extended attributes, kept while its inode and ctime stay.
struct KeptAttributes {
    ino_t ino = 0;
    timespec ctime{};
    bool valid = false;
    bool present = false;  // whether the file had user.DOSATTRIB
    uint8_t bits = 0;      // hidden, system, archive (archive already checked against the stamp)
};

// What a search read ahead of a run of its entries (in threads, at one DOS call): the stat of
// each, beside the attributes it kept. Find calls report these stats in place of their own
// only while no other DOS call has come between and they are fresh.
// The part of an entry's stat that find and the attributes use, at under half the size of a
// whole one: a run holds one per entry of a large directory.
struct AheadStat {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtim{}, ctim{};
    mode_t mode = 0;
    static AheadStat of(const struct stat& st) {
        return AheadStat{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, st.st_mode};
    }
    // A stat with these fields and every other one zero.
    struct stat whole() const {
        struct stat st{};
        st.st_dev = dev;
        st.st_ino = ino;
        st.st_size = size;
        st.st_mtim = mtim;
        st.st_ctim = ctim;
        st.st_mode = mode;
        return st;
    }
};

struct ReadAhead {
    size_t from = 0, to = 0;          // the run of indices into the listing
    std::vector<AheadStat> stats;     // by index - from
    std::vector<uint8_t> read;        // whether stats holds the entry (not a link, and there)
    uint64_t call = 0;                // the DOS call that read or last reported them
    timespec at{};                    // when they were read (CLOCK_MONOTONIC)
};
// Not copied with its listing: a copy's entries may stand at other indices.
struct ReadAheadSlot {
    std::unique_ptr<ReadAhead> run;
    ReadAheadSlot() = default;
    ReadAheadSlot(const ReadAheadSlot&) {}
    ReadAheadSlot(ReadAheadSlot&&) noexcept = default;
    ReadAheadSlot& operator=(const ReadAheadSlot&) {
        run.reset();
        return *this;
    }
    ReadAheadSlot& operator=(ReadAheadSlot&&) noexcept = default;
};

struct DirListing {
    std::vector<ListedEntry> entries;  // by DOS name
    // Beside the entries, by index: what searches have read of their attributes.
    mutable std::vector<KeptAttributes> kept;
    // Entries whose DOS name depends on a sibling being there: a legal name that a sibling
    // took, an alias moved on past a clash. While there are none, a name can come or go
    // without any other entry's name changing.
    size_t unsettled = 0;
    // The entries (host name, DOS name) gone since the directory was last listed, by DOS name:
    // until it is listed again their names name nothing, and no file that comes takes them
    // but one the kernel itself makes under that very name, or the same host name back.
    std::vector<ListedEntry> gone;
    // Whether a fresh naming of the entries could name them otherwise (names kept from before
    // a twin or a clash came or went).
    bool differs = false;
    // Names the kernel itself added lately, by DOS name, not yet among entries (so that a
    // copy into a large directory does not move every entry after the new one at each
    // create). Only lookups see them; listing_of merges them in before it gives the listing
    // to anyone who reads entries.
    std::vector<ListedEntry> added;
    mutable ReadAheadSlot ahead;
    // The entry a DOS name (without wildcards) stands for, in entries or added, or null.
    const ListedEntry* find(const DosKey& key) const;
};

// Whether a new host name in the listed directory would get the DOS name key, now and at the
// next listing, every other entry keeping its own: nothing holds key yet, and key is the
// name's own spelling, or its first alias where a sibling that wins the name's spelling
// keeps that (README.TXT beside readme.txt), or where it has none. Otherwise the new name
// could show under another DOS name, or take one from a file already there.
bool takes_name_alone(const DirListing& listing, const std::string& host, const DosKey& key);
// Gives DOS names to a directory's host names (without "." and ".."), in DOS order: a fresh
// listing's names.
DirListing name_entries(std::vector<ListedEntry> raw);
// The names of a directory read again between two listings: the host names before named
// keep their names, the names of those that have gone stay gone, and names that came get
// names that neither of those holds.
DirListing name_entries_keeping(std::vector<ListedEntry> raw, const DirListing& before);
// Reads the directory dirfd (any descriptor of it, O_PATH included), naming it afresh.
int read_listing(int dirfd, DirListing& out);

// Listings kept while a directory's mtime and ctime stay as they were. A listing whose
// directory changed within the file system's time granularity of its reading is read again,
// since a later change could leave the times unchanged.
struct ListingCache {
    struct Kept {
        timespec mtime{}, ctime{};
        bool trusted = false;
        std::shared_ptr<DirListing> listing;
        // Changed in place after the kernel's own change: kept while the times stay, until
        // they have settled; then read again whole once, in case the host changed the
        // directory within the same clock tick.
        bool patched = false;
        uint64_t used = 0;  // when it was last asked for, by the cache's clock
    };
    std::unordered_map<DevIno, Kept, DevInoHash> kept;
    uint64_t clock = 0;
    std::unordered_map<dev_t, int64_t> granularity_ns;  // by device
    // The listing whose run read ahead holds stats: only the latest run keeps them.
    std::weak_ptr<const DirListing> read_ahead;
};

// What a caller does with a directory's listing.
enum class ListingUse {
    Lookup,   // find alone: names the kernel added lately may stay apart from the entries
    Entries,  // the entries in order
    Listing,  // a search by a template, which lists the directory: each entry named afresh
};
// The listing of dirfd, from the cache when it still holds; 0 or an errno.
int listing_of(ListingCache& cache, int dirfd, std::shared_ptr<const DirListing>& out,
               ListingUse use = ListingUse::Entries);
// Forgets the kept listing of a directory the kernel has removed.
void forget_listing(ListingCache& cache, const struct stat& dir);
// What the kernel itself did to a directory: a host name removed, one added under the DOS
// name the call gave (a rename in one directory does both), with the type of the added entry
// (d_type).
struct OwnChange {
    std::string removed;
    std::string added;
    uint8_t added_type = 0;
    DosKey added_key{};
};
// After the kernel changed the directory dirfd whose listing it had just used (was): the kept
// listing (was, or one read since) gets the change in place of reading the directory again,
// every other entry keeping its name. The caller gives up its hold on was (entries it points
// to may change): a listing no search holds is changed where it is, with no copy.
void apply_own_change(ListingCache& cache, int dirfd, std::shared_ptr<const DirListing> was, const OwnChange& change);
// The listing with one host name added under the DOS name key, or removed (no system call),
// added merged in. Every other entry keeps its name.
void add_listed(DirListing& listing, const std::string& host, uint8_t type, const DosKey& key);
void remove_listed(DirListing& listing, const std::string& host);
// The listing named afresh, as a listing of the directory names it: no name gone.
void name_afresh(DirListing& listing);
// Puts the names of added among the entries, in order.
void merge_added(DirListing& listing);

// The time granularity (ns) within which a change may leave a time of the device unchanged.
int64_t time_granularity(ListingCache& cache, int fd, dev_t dev);
// Whether a time is old enough (by granularity) to be trusted as a cache key.
bool time_settled(const timespec& t, int64_t granularity_ns);

}  // namespace machine
