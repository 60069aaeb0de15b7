/*
 * Checks the helpers for zero-terminated strings, the fixed-width number format and a 32-bit
 * addition on byte arrays. They write into buffers owned by the caller. Where a terminator could
 * be forgotten, the buffer is filled with x first, so that leftover characters show up in the
 * comparison.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "program/platform/strings.hpp"

namespace {

using namespace platform;

TEST(Strings, CompareReturnsTheFirstDifference) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // The result is the difference of the first unequal bytes, and the terminator takes part as 0:
    // "AB" against "ABC" gives 0 - 67 = -67.
    const Case cases[] = {
        {"A", "a", 65 - 97}, {"", "", 0}, {"AB", "ABC", -67}, {"ABC", "AB", 67},
        {"same", "same", 0}, {"\xE9", "e", 0xE9 - 'e'},  // bytes are unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(string_compare(c.a, c.b), c.expected);
    }
}

TEST(Strings, FindGivesTheFirstPositionOrMinusOne) {
    struct Case {
        const char* needle;
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {":", "A:FOO", 1}, {".", "FOO", -1}, {"ABC", "AB", -1},
        {".", "A.B.C", 1}, {"BC", "ABCBC", 1}, {"C", "ABC", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.needle) + " in " + c.text);
        EXPECT_EQ(string_find(c.needle, c.text), c.expected);
    }
}

TEST(Strings, AppendAndCopyRange) {
    char buf[80] = "";
    string_append(buf, "Delete", "   4", " marked items from ", "C:\\", " ? ");
    EXPECT_STREQ(buf, "Delete   4 marked items from C:\\ ? ");
    string_append(buf);
    EXPECT_STREQ(buf, "Delete   4 marked items from C:\\ ? ") << "no pieces: unchanged";

    struct Case {
        const char* src;
        int from, to;  // to = -99: left out
        const char* expected;
    };
    // The end position is included: 0 to 5 copies the six characters C:\DOS. Passing length - 2
    // thus drops the last character, and an end before the start gives an empty string.
    const Case cases[] = {
        {"C:\\DOS\\", 0, 5, "C:\\DOS"}, {"ABC", 1, -99, "BC"}, {"ABC", 0, -99, "ABC"},
        {"A", 0, -1, ""},  // a prefix of length - 2 of a 1-character source
        {"", 0, -2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        char out[16];
        std::memset(out, 'x', sizeof out);
        if (c.to == -99) string_copy_range(out, c.src, c.from);
        else string_copy_range(out, c.src, c.from, c.to);
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(Strings, FormatIntFixedWidth) {
    struct Case {
        int16_t n;
        int width;
        const char* expected;
    };
    // Short numbers are padded with blanks on the left. Long ones keep their last characters, so
    // -1234 in width 4 loses its sign and 456 in width 2 becomes 56.
    const Case cases[] = {
        {0, 8, "       0"}, {-5, 4, "  -5"},     {-1234, 4, "1234"}, {456, 2, "56"},
        {7, 2, " 7"},       {-32768, 8, "  -32768"}, {5, 2, " 5"},  {0, 2, " 0"},
        {10, 2, "10"},      {1989, 5, " 1989"},  {-1, 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " in " + std::to_string(c.width));
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_STREQ(format_int(c.n, buf, c.width), c.expected);
    }
}

TEST(Strings, AddLongCarriesAndWraps) {
    struct Case {
        uint32_t a, b, expected;
    };
    const Case cases[] = {
        {0x0000FFFF, 1, 0x00010000}, {0xFFFFFFFF, 1, 0}, {0x12345678, 0x11111111, 0x23456789},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        // The numbers are stored low byte first and the sum replaces a: FF FF 00 00 plus 1 gives
        // 00 00 01 00.
        uint8_t a[4], b[4];
        for (int i = 0; i < 4; ++i) {
            a[i] = static_cast<uint8_t>(c.a >> (8 * i));
            b[i] = static_cast<uint8_t>(c.b >> (8 * i));
        }
        add_long(a, b);
        // The top byte is widened to unsigned before the shift, because as an int it could reach
        // the sign bit.
        uint32_t sum = static_cast<uint32_t>(a[0] | a[1] << 8 | a[2] << 16) | static_cast<uint32_t>(a[3]) << 24;
        EXPECT_EQ(sum, c.expected);
    }
}

}  // namespace
