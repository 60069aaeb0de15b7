// Rectangles of a screen snapshot as text, for multi-line screen literals: the glyphs of the
// cells, and their attributes drawn with one letter per attribute class.
#pragma once
#include <string>

#include "machine/console/headless_console.hpp"
#include "machine/dosdefs/cp437.hpp"
#include "support/session.hpp"

namespace screen_block {

// Attribute classes: ' ' blanked area, 'n' normal text (7), 'b' bright (0Fh), 'R' reverse
// (70h). In colour each carries the blue background; '?' is any other attribute.
inline char attribute_class(uint8_t a, bool colour) {
    uint8_t bg = colour ? 0x10 : 0x00;
    if (a == bg) return ' ';
    if (a == (0x07 | bg)) return 'n';
    if (a == (0x0F | bg)) return 'b';
    if (a == 0x70) return 'R';
    return '?';
}

// The glyphs of cells [col, col + count) of one row (the row text is UTF-8, one glyph a cell).
inline std::string glyphs(const machine::Snapshot& s, int row, int col, int count) {
    return testing_support::row_slice(s, row, col, count);
}

// Rows top .. top + rows - 1 of columns left .. left + cols - 1, each row ending in a newline.
inline std::string text(const machine::Snapshot& s, int top, int left, int rows, int cols) {
    std::string out;
    for (int r = top; r < top + rows; ++r) out += glyphs(s, r, left, cols) + "\n";
    return out;
}

inline std::string attributes(const machine::Snapshot& s, int top, int left, int rows, int cols,
                              bool colour) {
    std::string out;
    for (int r = top; r < top + rows; ++r) {
        for (int c = left; c < left + cols; ++c)
            out.push_back(attribute_class(s.attributes.at(static_cast<size_t>(r)).at(static_cast<size_t>(c)), colour));
        out += "\n";
    }
    return out;
}

// A raw string literal written from its next line on: the first newline is dropped.
inline std::string literal(const char* text) {
    std::string s(text);
    if (!s.empty() && s.front() == '\n') s.erase(0, 1);
    return s;
}

}  // namespace screen_block
