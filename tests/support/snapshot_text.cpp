/*
 * Reads text and attributes out of a screen snapshot by cell, where one cell's glyph may take
 * several UTF-8 bytes.
 */
#include "support/snapshot_text.hpp"

#include <algorithm>

#include "machine/dosdefs/cp437.hpp"

namespace testing_support {

namespace {
constexpr int MESSAGE_ROW = 24;
}

const std::string& row_text(const machine::Snapshot& s, int row) { return s.rows.at(static_cast<size_t>(row)); }

std::string row_slice(const machine::Snapshot& s, int row, int col, int count) {
    const std::string& text = row_text(s, row);
    size_t pos = 0;
    std::string out;
    // Cells before col are decoded too, only to find where their bytes end: col 3 and count 2
    // decode cells 0 to 4 and keep the last two.
    for (int c = 0; c < col + count && pos < text.size(); ++c) {
        size_t start = pos;
        machine::decode_utf8(text, pos);
        if (c >= col) out += text.substr(start, pos - start);
    }
    return out;
}

uint8_t attr_at(const machine::Snapshot& s, int row, int col) {
    return s.attributes.at(static_cast<size_t>(row)).at(static_cast<size_t>(col));
}

std::string message(const machine::Snapshot& s) {
    std::string text = message_row(s);
    // A blank row finds npos, which min turns into the text's length.
    return text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
}

std::string message_row(const machine::Snapshot& s) {
    std::string text = row_text(s, MESSAGE_ROW);
    // On a blank row npos + 1 wraps to 0, so the whole text is erased.
    return text.erase(text.find_last_not_of(' ') + 1);
}

}  // namespace testing_support
