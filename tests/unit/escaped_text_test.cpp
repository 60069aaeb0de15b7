// What a line on standard error (or the terminal's title) makes of the bytes of a name.
#include "machine/escaped_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
    const char* name;
    // A std::string, not a char pointer, so that a case can hold a NUL in its middle.
    std::string bytes;
    std::string shown;
};

TEST(EscapedText, ControlsInvalidUtf8AndBackslashAreEscapedTextPassesAsItIs) {
    // Escapes are written per byte, so U+009B, valid as c2 9b, becomes two of them, while c2 a0,
    // just past the C1 range, passes. The NUL case gives its length, 8, or the string would end at
    // "a". Literals are split after \x9b because a hex escape would take the digits that follow as
    // its own.
    const EscapeCase cases[] = {
        {"plain ASCII", "README.TXT", "README.TXT"},
        {"UTF-8 letters and a box glyph", "caf\xc3\xa9 \xe2\x95\x94", "caf\xc3\xa9 \xe2\x95\x94"},
        {"a four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"ESC of an OSC title and its BEL", "\x1b]2;X\x07", "\\x1b]2;X\\x07"},
        {"NUL, tab, line end and DEL", std::string("a\0b\tc\nd\x7f", 8), "a\\x00b\\x09c\\x0ad\\x7f"},
        {"C1 controls in UTF-8 (CSI, NEL)", "\xc2\x9b" "2J\xc2\x85", "\\xc2\\x9b2J\\xc2\\x85"},
        {"first printable after C1", "\xc2\xa0", "\xc2\xa0"},
        {"a raw C1 byte is invalid UTF-8", "\x9b" "31m", "\\x9b31m"},
        {"truncated sequence at the end", "ab\xe2\x95", "ab\\xe2\\x95"},
        {"overlong slash and surrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"backslash doubled so an escape cannot be forged", "C:\\x1b", "C:\\\\x1b"},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole strings, so a byte dropped or escaped twice fails as well.
        EXPECT_EQ(machine::escaped_text(c.bytes), c.shown);
    }
}

}  // namespace
