/*
 * Tests how host names become DOS names, how those names hold while a directory is read again, and
 * when a cached listing may be believed. The naming tests pass plain lists of host names through
 * small helpers and compare maps from host name to DOS name, with the expected aliases computed by
 * alias_key rather than spelled out. The cache tests open real temporary directories and change
 * them between calls. There the kind of use passed to the lookup decides whether names are kept or
 * given afresh.
 */
#include "machine/hostfs/dir_listing.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "machine/hostfs/host_names.hpp"
#include "machine/unique_fd.hpp"
#include "support/session.hpp"

namespace {

using machine::DirListing;
using machine::ListedEntry;

// In nanoseconds, so 50 ms. The cases below lie at now itself or at least a minute away, far from
// this border.
constexpr int64_t GRANULARITY_NS = 50'000'000;

DirListing named(const std::vector<std::string>& hosts) {
    std::vector<ListedEntry> raw;
    for (const std::string& h : hosts) raw.push_back(ListedEntry{h, {}, DT_REG});
    return machine::name_entries(std::move(raw));
}

DirListing named_keeping(const std::vector<std::string>& hosts, const DirListing& before) {
    std::vector<ListedEntry> raw;
    for (const std::string& h : hosts) raw.push_back(ListedEntry{h, {}, DT_REG});
    return machine::name_entries_keeping(std::move(raw), before);
}

// Each entry's DOS name by host name.
std::map<std::string, std::string> names_of(const DirListing& l) {
    std::map<std::string, std::string> out;
    for (const ListedEntry& e : l.entries) out[e.host] = machine::dos_text(e.key);
    return out;
}

// A higher attempt gives the next candidate when an earlier alias is held by another file.
std::string alias(const std::string& host, uint32_t attempt = 0) {
    return machine::dos_text(machine::alias_key(host, attempt));
}

// Dereferences the parse result unchecked, so `dos` must be a valid DOS name.
machine::DosKey key(const std::string& dos) { return *machine::parse_dos_component(dos, false); }

// Two long host names whose first aliases are the same: the bytewise smaller first.
std::pair<std::string, std::string> clashing_names() {
    // Stores each first alias with its host name until one comes up twice. The loop has no other
    // end, so it relies on the numbered names clashing at some point.
    std::map<machine::DosKey, std::string> seen;
    for (int i = 0;; ++i) {
        std::string host = "Long name " + std::to_string(i) + ".html";
        auto [it, fresh] = seen.emplace(machine::alias_key(host, 0), host);
        if (!fresh) return {std::min(it->second, host), std::max(it->second, host)};
    }
}

// A directory read again between two listings: the names it was listed with hold for the
// files still there, a name whose file has gone names nothing (and no newcomer takes it), and
// a fresh listing names all afresh.
TEST(NamesBetweenListings, ReadAgainTheListedNamesHold) {
    // In the clash case `great` is listed alone and gets its first alias. When `small` joins, it
    // has to take alias attempt 1, although it comes first bytewise.
    auto [small, great] = clashing_names();
    struct Case {
        const char* name;
        std::vector<std::string> listed, now;
        std::map<std::string, std::string> names;  // by host name, now
        std::vector<std::string> naming_nothing;
    };
    const Case cases[] = {
        {"a twin removed: the other keeps its alias", {"README.TXT", "Readme.txt", "a.txt"}, {"Readme.txt", "a.txt"},
         {{"Readme.txt", alias("Readme.txt")}, {"a.txt", "A.TXT"}}, {"README.TXT"}},
        {"a twin added: the listed file keeps the plain name", {"Readme.txt"}, {"Readme.txt", "README.TXT"},
         {{"Readme.txt", "README.TXT"}, {"README.TXT", alias("README.TXT")}}, {}},
        {"a newcomer never takes a name gone", {"README.TXT"}, {"readme.txt"},
         {{"readme.txt", alias("readme.txt")}}, {"README.TXT"}},
        {"an alias holds past a clash", {great}, {small, great},
         {{great, alias(great)}, {small, alias(small, 1)}}, {}},
        {"nothing changed", {"a.txt", "Long File Name.html"}, {"a.txt", "Long File Name.html"},
         {{"a.txt", "A.TXT"}, {"Long File Name.html", alias("Long File Name.html")}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirListing listing = named_keeping(c.now, named(c.listed));
        EXPECT_EQ(names_of(listing), c.names);
        for (const std::string& dos : c.naming_nothing) EXPECT_EQ(listing.find(key(dos)), nullptr) << dos;
        // Drops the kept names, after which the result has to equal a listing with no past:
        // Readme.txt without its twin becomes README.TXT again.
        machine::name_afresh(listing);
        EXPECT_EQ(names_of(listing), names_of(named(c.now))) << "a fresh listing";
    }

    // The same host name back takes its name back.
    DirListing gone = named_keeping({"Readme.txt"}, named({"README.TXT", "Readme.txt"}));
    // `gone` has no file README.TXT but still remembers the name, so the returning file gets it
    // back, and the newcomer readme.txt gets an alias.
    DirListing back = named_keeping({"README.TXT", "Readme.txt", "readme.txt"}, gone);
    EXPECT_EQ(names_of(back), (std::map<std::string, std::string>{
                                  {"README.TXT", "README.TXT"},
                                  {"Readme.txt", alias("Readme.txt")},
                                  {"readme.txt", alias("readme.txt")}}));
}

// Whether a new host name would show under the DOS name given, now and at the next listing,
// with every other entry keeping its own.
TEST(NamesBetweenListings, TakesNameAlone) {
    struct Case {
        const char* name;
        std::vector<std::string> siblings;
        const char* host;
        std::string dos;
        bool alone;
    };
    // An upper-case spelling wins the plain name, then the bytewise first one. Beside readme.txt,
    // a new Readme.txt would take README.TXT at the next listing, since R sorts before r. The
    // sibling would then lose its name, so the answer is false even for the newcomer's own alias.
    const Case cases[] = {
        {"its own spelling, free", {}, "readme.txt", "README.TXT", true},
        {"its own spelling, held", {"README.TXT"}, "readme.txt", "README.TXT", false},
        {"its alias beside the upper-case twin", {"README.TXT"}, "readme.txt", alias("readme.txt"), true},
        {"its alias beside the bytewise first twin", {"Readme.txt"}, "readme.txt", alias("readme.txt"), true},
        {"it would win the name from the sibling", {"readme.txt"}, "README.TXT", alias("README.TXT"), false},
        {"it would win as the bytewise first", {"readme.txt"}, "Readme.txt", alias("Readme.txt"), false},
        {"its alias held", {alias("readme.txt"), "README.TXT"}, "readme.txt", alias("readme.txt"), false},
        {"an alias of a long name", {}, "Long File Name.html", alias("Long File Name.html"), true},
        {"not its name", {}, "readme.txt", "OTHER.TXT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(machine::takes_name_alone(named(c.siblings), c.host, key(c.dos)), c.alone);
    }
}

// A listing kept for a directory in use keeps its names while many other directories are
// read.
TEST(NamesBetweenListings, AListingInUseOutlastsManyOthers) {
    testing_support::TempTree t;
    t.file("twins/README.TXT");
    t.file("twins/Readme.txt");
    for (int i = 0; i < 300; ++i) t.dir("many/D" + std::to_string(i));
    machine::ListingCache cache;
    machine::UniqueFd twins(::open((t.root / "twins").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::shared_ptr<const DirListing> listing;
    ASSERT_EQ(machine::listing_of(cache, twins.fd, listing, machine::ListingUse::Listing), 0);
    for (int i = 0; i < 300; ++i) {
        machine::UniqueFd d(::open((t.root / "many" / ("D" + std::to_string(i))).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::shared_ptr<const DirListing> other;
        ASSERT_EQ(machine::listing_of(cache, d.fd, other), 0);
        // Looks the twins up at i = 0, 50 and so on to 250, which counts as use; 49 other
        // directories follow the last one.
        if (i % 50 == 0) {
            ASSERT_EQ(machine::listing_of(cache, twins.fd, listing), 0);
        }
    }
    std::filesystem::remove(t.root / "twins/README.TXT");
    // The default use keeps the names, so Readme.txt still has its alias with the twin gone. The
    // call with ListingUse::Listing further down gives it the plain name.
    ASSERT_EQ(machine::listing_of(cache, twins.fd, listing), 0);
    EXPECT_EQ(names_of(*listing), (std::map<std::string, std::string>{{"Readme.txt", alias("Readme.txt")}}));
    ASSERT_EQ(machine::listing_of(cache, twins.fd, listing, machine::ListingUse::Listing), 0);
    EXPECT_EQ(names_of(*listing), (std::map<std::string, std::string>{{"Readme.txt", "README.TXT"}}));
}

timespec seconds_from_now(int64_t seconds) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return timespec{static_cast<time_t>(now.tv_sec + seconds), now.tv_nsec};
}

// A time is trusted as a cache key once it lies further back than the granularity; times
// centuries away, either way, are answered without overflow.
TEST(TimeSettled, PastNowAndFarTimes) {
    struct Case {
        const char* name;
        timespec time;
        bool settled;
    };
    // In nanoseconds 14'832'979'200 seconds is about 1.48e19, past the int64_t limit of about
    // 9.22e18. The 1700 time fits by itself, but its distance from now does not. A time ahead of
    // now counts as unsettled however far it lies.
    const Case cases[] = {
        {"a minute ago", seconds_from_now(-60), true},
        {"now", seconds_from_now(0), false},
        {"a minute ahead", seconds_from_now(60), false},
        {"1700", timespec{static_cast<time_t>(-8'520'336'000), 0}, true},
        {"2440", timespec{static_cast<time_t>(14'832'979'200), 0}, false},
        {"the earliest time", timespec{std::numeric_limits<time_t>::min(), 0}, true},
        {"the latest time", timespec{std::numeric_limits<time_t>::max(), 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(machine::time_settled(c.time, GRANULARITY_NS), c.settled);
    }
}

// A directory dated 2440 is listed, and listed afresh, as any other.
TEST(ListingCache, ADirectoryDatedCenturiesAheadIsListed) {
    testing_support::TempTree t;
    t.file("A.TXT");
    machine::UniqueFd dir(::open(t.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    // UTIME_OMIT leaves the access time alone; only the modification time is set.
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(14'832'979'200), 0}};
    ASSERT_EQ(::futimens(dir.fd, times), 0);
    machine::ListingCache cache;
    std::shared_ptr<const machine::DirListing> listing;
    ASSERT_EQ(machine::listing_of(cache, dir.fd, listing), 0);
    ASSERT_TRUE(listing);
    t.file("B.TXT");
    // Adding B.TXT moved the modification time, so it is put back to the same value. With equal
    // times before and after, B.TXT shows up only if the directory is read again.
    ASSERT_EQ(::futimens(dir.fd, times), 0);
    ASSERT_EQ(machine::listing_of(cache, dir.fd, listing), 0);
    EXPECT_EQ(listing->entries.size(), 2u) << "a time not yet settled is not trusted";
}

}  // namespace
