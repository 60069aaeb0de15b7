// The disk figures of a host file system: clusters of its block size, counts saturated at
// 65535, and a file system that reports no size at all taken as an unknown figure.
#include "machine/hostfs/disk_figures.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(DiskFigures, FromWhatTheHostReports) {
    struct Case {
        const char* name;
        uint64_t block, total, free;
        machine::DiskFigures figures;
    };
    const Case cases[] = {
        {"blocks of 4K", 4096, 1000, 250, {.cluster_bytes = 4096, .total_clusters = 1000, .free_clusters = 250}},
        {"blocks of 1K", 1024, 1000, 0, {.cluster_bytes = 1024, .total_clusters = 1000, .free_clusters = 0}},
        {"blocks of 64K in clusters of 16K", 65536, 10, 5,
         {.cluster_bytes = 16384, .total_clusters = 40, .free_clusters = 20}},
        {"too large to report: saturated", 4096, uint64_t{1} << 30, uint64_t{1} << 29,
         {.cluster_bytes = 4096, .total_clusters = 65535, .free_clusters = 65535}},
        {"a product past 64 bits: saturated, not wrapped", 4096, UINT64_MAX, UINT64_MAX / 2,
         {.cluster_bytes = 4096, .total_clusters = 65535, .free_clusters = 65535}},
        {"a full disk", 4096, 1000, 0, {.cluster_bytes = 4096, .total_clusters = 1000, .free_clusters = 0}},
        {"no size at all (ramfs): unknown", 4096, 0, 0,
         {.cluster_bytes = 4096, .total_clusters = 65535, .free_clusters = 65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine::DiskFigures got = machine::host_disk_figures(c.block, c.total, c.free);
        EXPECT_EQ(got.cluster_bytes, c.figures.cluster_bytes);
        EXPECT_EQ(got.total_clusters, c.figures.total_clusters);
        EXPECT_EQ(got.free_clusters, c.figures.free_clusters);
    }
}

// What may go of the free space with the figures unchanged: only a saturated free count has
// any, and all of what lies beyond 65535 clusters.
TEST(DiskFigures, MarginOfASaturatedFreeCount) {
    struct Case {
        const char* name;
        uint64_t block, total, free;
        uint64_t margin;
    };
    const Case cases[] = {
        {"saturated by a cluster", 4096, 1u << 20, 65536, 4096},
        {"just saturated", 4096, 1u << 20, 65535, 0},
        {"not saturated", 4096, 1u << 20, 65534, 0},
        {"blocks of 1K", 1024, 1u << 22, 65535 + 10, 10 * 1024},
        {"blocks of 64K in clusters of 16K", 65536, 1u << 20, 20000, 20000ull * 65536 - 65535ull * 16384},
        {"no size at all (ramfs): unknown", 4096, 0, 0, 0},
        {"a product past 64 bits", 4096, UINT64_MAX, UINT64_MAX / 2, UINT64_MAX - 65535ull * 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(machine::saturation_margin(c.block, c.total, c.free), c.margin);
    }
}

}  // namespace
