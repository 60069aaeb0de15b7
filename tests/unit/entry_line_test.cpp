/*
 * Checks the text of a listing's size column and of its whole rows, character for character. Byte
 * sizes go through format_size with a chosen cluster size, larger figures go straight to
 * format_figure in kilobytes, and entries built by make_entry go through format_entry_line. Each
 * test walks a table and names the running case with SCOPED_TRACE, so a mismatch is reported by
 * case and the rest still run. Padding is part of every expected string.
 */
#include <gtest/gtest.h>

#include <string>

#include "dir_entries_fixture.hpp"
#include "program/dirmodel/entry_line.hpp"

namespace {

using namespace testing_support;
using dirmodel::format_entry_line;
using dirmodel::format_figure;
using dirmodel::format_size;

// Only the bytes per cluster are filled in; the other members stay zero, so no expected text here
// may depend on them.
panels::DiskInfo clusters(uint16_t bytes) { return panels::DiskInfo{0, 0, bytes, 0}; }

std::string size_field(uint32_t size, uint16_t cluster_bytes) {
    char buffer[16];
    auto info = clusters(cluster_bytes);
    // The size is passed as two 16-bit words, low first: 64 MB is 0x04000000, so 0 and 0x0400.
    // Returning std::string keeps the text after the local buffer is gone.
    return format_size(static_cast<uint16_t>(size), static_cast<uint16_t>(size >> 16), buffer, 6, info);
}

TEST(FormatSize, OccupiedKilobytesByClusterSize) {
    struct Case {
        const char* name;
        uint32_t size;
        uint16_t cluster;
        const char* field;
    };
    // Sizes round up to whole clusters, then to whole units: 1100 bytes take three 512-byte
    // clusters, 1536 bytes, shown as 2K. Five digits and the unit fill the six columns, so 100000K
    // turns to M: 97.7, shown as 98M. Rounding 0xFFFFFFFF up to a cluster gives 2^32, which needs
    // more than 32 bits.
    const Case cases[] = {
        {"empty file occupies no cluster", 0, 2048, "    0K"},
        {"1 byte, 2048-byte clusters", 1, 2048, "    2K"},
        {"1 byte, 1024-byte clusters", 1, 1024, "    1K"},
        {"1 byte, 512-byte clusters rounds the half K up", 1, 512, "    1K"},
        {"600 bytes on 512-byte clusters occupy 1024", 600, 512, "    1K"},
        {"1100 bytes on 512-byte clusters occupy 1536", 1100, 512, "    2K"},
        {"exactly one cluster", 2048, 2048, "    2K"},
        {"one byte over a cluster", 2049, 2048, "    4K"},
        {"COMMAND.COM", 25307, 2048, "   26K"},
        {"IBMBIO.COM on 512-byte clusters", 22100, 512, "   22K"},
        {"4K clusters", 5000, 4096, "    8K"},
        {"32K clusters", 1, 32768, "   32K"},
        {"64 MB stays whole: no wrap to 0K", 64u << 20, 2048, "65536K"},
        {"the largest K figure", 99999u << 10, 1024, "99999K"},
        {"100000K shows in M, rounded up", 100000u << 10, 1024, "   98M"},
        {"100 MB", 100u << 20, 2048, "  100M"},
        {"one byte over 100 MB rounds up to the next M", (100u << 20) + 1, 2048, "  101M"},
        {"the largest size DOS reports", 0xFFFFFFFFu, 2048, " 4096M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(size_field(c.size, c.cluster), c.field);
    }
}

TEST(FormatSize, FiguresBeyondMegabytesShowInGigabytes) {
    struct Case {
        uint64_t kilobytes;
        const char* text;
    };
    // 99999 * 1024 K is the last figure that fits in M; one K more would round up to 100000M, so
    // it shows in G, 97.7 rounded up to 98.
    const Case cases[] = {
        {0, "    0K"},
        {65535, "65535K"},
        {99999ull * 1024, "99999M"},
        {99999ull * 1024 + 1, "   98G"},
        {3ull << 30, " 3072G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kilobytes);
        char buffer[16];
        EXPECT_EQ(std::string(format_figure(c.kilobytes, buffer, 6)), c.text);
    }
}

TEST(FormatEntryLine, RowsOfTheListing) {
    struct Case {
        const char* name;
        EntryFields entry;
        uint16_t cluster;
        const char* row;
    };
    const uint16_t march_1988 = dos_date(1988, 3, 17), nine_05 = dos_time(9, 5);
    // Attribute bits 0x01, 0x02 and 0x04 show as R, H and S, each in its own column, so hidden
    // alone gives " H ". A zero date word has month 0, day 0 and year 1980, hence 000080.
    const Case cases[] = {
        {"a file", {"COMMAND", "COM", 25307, 0x20, march_1988, nine_05}, 2048,
         "COMMAND  COM    26K 031788  9:05   "},
        {"a directory", {"DOS", "", 0, 0x10, march_1988, nine_05}, 2048,
         "DOS          <DIR>  031788  9:05   "},
        {"system, hidden, read-only", {"IBMBIO", "COM", 22100, 0x07, dos_date(2000, 1, 5), dos_time(16, 30)}, 512,
         "IBMBIO   COM    22K 010500 16:30SHR"},
        {"full 8.3 name", {"ABCDEFGH", "TXT", 0, 0x20, march_1988, nine_05}, 2048,
         "ABCDEFGH TXT     0K 031788  9:05   "},
        {"dot directory", {"..", "", 0, 0x10, march_1988, nine_05}, 2048,
         "..           <DIR>  031788  9:05   "},
        {"midnight", {"A", "", 0, 0x20, march_1988, dos_time(0, 0)}, 2048,
         "A                0K 031788  0:00   "},
        {"a minute to midnight", {"A", "", 0, 0x20, march_1988, dos_time(23, 59, 58)}, 2048,
         "A                0K 031788 23:59   "},
        {"no date recorded", {"A", "", 0, 0x20, 0, 0}, 2048, "A                0K 000080  0:00   "},
        {"hidden only", {"A", "B", 0, 0x02, march_1988, nine_05}, 2048, "A        B       0K 031788  9:05 H "},
        {"100 MB file", {"BIG", "DAT", 100u << 20, 0x20, march_1988, nine_05}, 2048,
         "BIG      DAT   100M 031788  9:05   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[160];
        auto info = clusters(c.cluster);
        std::string row = format_entry_line(make_entry(c.entry), out, info);
        EXPECT_EQ(row, c.row);
        // Name 8, extension 3, size 6, date 6, time 5 and flags 3, with four single spaces
        // between, make 35.
        EXPECT_EQ(row.size(), 35u);
    }
}

}  // namespace
