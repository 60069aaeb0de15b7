/*
 * Checks when a directory's modification time is good enough to prove a cached listing current.
 * The first test asks time_settled about times near now and at the limits of time_t. The second
 * pins a directory's time far ahead and adds a file under it, so that only a fresh read can show
 * the new name.
 */
#include "machine/hostfs/dir_listing.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <limits>

#include "machine/unique_fd.hpp"
#include "support/session.hpp"

namespace {

// 50 ms, so the rows a minute away from now are far from the limit on both sides.
constexpr int64_t GRANULARITY_NS = 50'000'000;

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
    // Nanoseconds in 64 bits reach about 9.2e18. The time for 2440 is 1.48e19 and does not fit;
    // the one for 1700 fits at -8.5e18, but its distance from now does not.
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
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(14'832'979'200), 0}};
    ASSERT_EQ(::futimens(dir.fd, times), 0);
    machine::ListingCache cache;
    std::shared_ptr<const machine::DirListing> listing;
    ASSERT_EQ(machine::listing_of(cache, dir.fd, listing), 0);
    ASSERT_TRUE(listing);
    t.file("B.TXT");
    // Adding B.TXT moved the directory's time to now. Setting it back gives the same time the
    // cache saw at the first listing.
    ASSERT_EQ(::futimens(dir.fd, times), 0);
    ASSERT_EQ(machine::listing_of(cache, dir.fd, listing), 0);
    EXPECT_EQ(listing->entries.size(), 2u) << "a time not yet settled is not trusted";
}

}  // namespace
