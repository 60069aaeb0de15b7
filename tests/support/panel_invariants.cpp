/*
 * Checks the panel records in the machine's memory against the rules they must keep and returns
 * the first broken one as text, or an empty string when none is found. panel_invariant_fault finds
 * the records through the static data, record_fault checks one of them, and entries_fault and
 * path_fault check the list and path it refers to. The order of the checks matters: a reference is
 * tested with holds before anything is read through it, and later checks build on earlier ones.
 * The machine is only read, never changed.
 */
#include "support/panel_invariants.hpp"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "program/core/panel.hpp"
#include "program/dirmodel/dir_entry.hpp"

namespace testing_support {

namespace {

// The program's data segment as bytes, read without the program's own accessors so that a
// broken reference shows as a fault here instead of a stray read.
struct Segment {
    // Points into the machine's memory without owning it, so a Segment is valid only while that
    // memory stays in place.
    const uint8_t* base;
    size_t size;

    // Offset 0 is the null reference and never holds anything. The sum is made in size_t and
    // cannot wrap at 16 bits: 0xFFF0 with 0x20 bytes gives 0x10010, which is beyond a full
    // segment.
    bool holds(size_t offset, size_t count) const { return offset != 0 && offset + count <= size; }
    // Copies the bytes because an offset need not be aligned for T. There is no range check here;
    // the caller has to ask holds first or know the offset to be inside.
    template <typename T>
    T read(size_t offset) const {
        T value;
        std::memcpy(&value, base + offset, sizeof value);
        return value;
    }
    uint16_t word(size_t offset) const { return read<platform::Word>(offset); }
};

Segment data_segment(const machine::Machine& m) {
    // A segment number counts units of 16 bytes, so 0x1234 starts at byte 0x12340. The size stops
    // at 64 KiB or at the end of memory, and is 0 when the segment starts past that end.
    size_t start = static_cast<size_t>(m.program.data_segment) * 16;
    size_t size = m.memory.bytes.size() > start ? std::min<size_t>(m.memory.bytes.size() - start, 0x10000) : 0;
    return {m.memory.bytes.data() + start, size};
}

// A NUL within count bytes at offset.
bool terminated(const char* text, size_t count) { return std::memchr(text, 0, count) != nullptr; }

bool legal_name_char(char c) {
    // Without the cast, a char above 0x7F could be negative and be rejected as a control
    // character. Such characters are legal here; blanks, control characters and lower-case letters
    // are not.
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || (c >= 'a' && c <= 'z')) return false;
    return std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
}

// One path component: a name of 1 to 8 characters and an optional extension of 1 to 3.
bool canonical_component(std::string_view part) {
    // "README.TXT" splits into 6 and 3 characters. "A." is rejected for its empty extension and
    // ".." for its empty name; a second dot lands in the extension, where legal_name_char refuses
    // it.
    size_t dot = part.find('.');
    std::string_view name = part.substr(0, dot), ext = dot == std::string_view::npos ? "" : part.substr(dot + 1);
    if (name.empty() || name.size() > 8 || ext.size() > 3 || (dot != std::string_view::npos && ext.empty())) return false;
    for (char c : name)
        if (!legal_name_char(c)) return false;
    for (char c : ext)
        if (!legal_name_char(c)) return false;
    return true;
}

// "X:\" then components each followed by a backslash.
std::string path_fault(std::string_view path) {
    if (path.size() < 3 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\')
        return "does not start with a drive and a backslash";
    // This also guarantees that the find in the loop below succeeds. "C:\" ends before the loop;
    // "C:\SUB\" checks SUB from 3 to 6 and stops at 7. Two backslashes in a row give an empty
    // component, which is refused.
    if (path.back() != '\\') return "does not end with a backslash";
    for (size_t at = 3; at < path.size();) {
        size_t end = path.find('\\', at);
        if (!canonical_component(path.substr(at, end - at))) return "has a component out of canonical form";
        at = end + 1;
    }
    return {};
}

// Slots are words counted from 1 and a zero word ends the list; slot 0 is not looked at. count is
// the number of entries passed so far, and the caller uses it only when no fault is returned.
std::string entries_fault(const Segment& ds, const core::Panel& p, int& count) {
    count = 0;
    for (int i = 1;; ++i) {
        // Bounds the walk when the closing zero is missing. It reaches two slots past MAX_ENTRIES,
        // so a list that is one entry too long still ends normally and gets the more precise
        // message after the loop.
        if (i >= dirmodel::MAX_ENTRIES + 3) return "entry list has no end";
        uint16_t ref = ds.word(p.entries + 2 * static_cast<size_t>(i));
        if (ref == 0) break;
        if (!ds.holds(ref, sizeof(dirmodel::DirEntry))) return "entry slot " + std::to_string(i) + " leads outside the segment";
        auto e = ds.read<dirmodel::DirEntry>(ref);
        if (!terminated(e.name, sizeof e.name) || !terminated(e.extension, sizeof e.extension))
            return "entry " + std::to_string(i) + " has an unterminated name";
        if (e.colour != dirmodel::PLAIN_COLOUR && e.colour != dirmodel::MARK_COLOUR)
            return "entry " + std::to_string(i) + " has colour " + std::to_string(e.colour);
        count = i;
    }
    if (count > dirmodel::MAX_ENTRIES) return "more than 800 entries";
    return {};
}

// w is the panel's number, 1 or 2; panel 1 must have a listing, and only panel 2 may show the
// notice.
std::string record_fault(const Segment& ds, int w, const core::Panel& p) {
    bool has_entries = p.entries != 0, has_path = p.path != 0;
    if (has_entries != has_path) return "entries and path are not set together";
    if (w == 1 && !has_entries) return "has no listing";
    if (p.content > core::CONTENT_NOTICE) return "content " + std::to_string(p.content);
    if (p.content == core::CONTENT_LIST && !has_entries) return "shows a listing it does not have";
    if (p.content == core::CONTENT_NOTICE && w != 2) return "shows the notice";
    // The values are read as signed so that one that dropped below 0 is caught as such. last_row
    // comes first because it is the upper limit for pointer_row.
    if (p.last_row.as_signed() < 0 || p.last_row.as_signed() > 19) return "last_row " + std::to_string(p.last_row.as_signed());
    if (p.pointer_row.as_signed() < 0 || p.pointer_row.as_signed() > p.last_row.as_signed())
        return "pointer_row " + std::to_string(p.pointer_row.as_signed()) + " outside 0.." + std::to_string(p.last_row.as_signed());
    if (p.current.as_signed() < 1) return "current " + std::to_string(p.current.as_signed());
    // Without a listing there is nothing to follow, and the drive must be -1.
    if (!has_entries) return p.drive.as_signed() == -1 ? "" : "a drive without a listing";
    if (!ds.holds(p.entries, dirmodel::ENTRY_LIST_BYTES) || !ds.holds(p.path, core::PATH_BUFFER_SIZE))
        return "entries or path outside the segment";
    int count = 0;
    if (std::string fault = entries_fault(ds, p, count); !fault.empty()) return fault;
    // Deleting the last entry as the current one leaves the pointer on the empty row after the
    // list, and no further.
    if (p.current.as_signed() > count + 1)
        return "current " + std::to_string(p.current.as_signed()) + " past the " + std::to_string(count) + " entries";
    // The slot on the top row is current minus pointer_row. With current 5, row 4 puts slot 1 on
    // top, while row 5 would put slot 0 there.
    if (p.current.as_signed() - p.pointer_row.as_signed() < 1) return "the top row shows no slot";
    // This pointer leads straight into the machine's memory, so the NUL must be found before the
    // path is used as a string.
    const char* path = reinterpret_cast<const char*>(ds.base + p.path);
    if (!terminated(path, core::PATH_BUFFER_SIZE)) return "path is not terminated";
    if (std::string fault = path_fault(path); !fault.empty()) return "path \"" + std::string(path) + "\" " + fault;
    // drive holds the character code of the letter, so 'C' and not a drive number.
    if (p.drive.as_signed() != path[0]) return "drive differs from the path's letter";
    return {};
}

}  // namespace

// An empty result also means that there was nothing to check yet, as when the segment is too small
// for the static data.
std::string panel_invariant_fault(const machine::Machine& m) {
    Segment ds = data_segment(m);
    if (ds.size < sizeof(platform::StaticData)) return {};
    auto panels = offsetof(platform::StaticData, panels);
    if (ds.word(panels + 2) == 0) return {};  // start-up has not made the records yet
    // The array is indexed by panel number from 1 to 4; the words before and after those must stay
    // zero.
    for (int w : {0, 5})
        if (ds.word(panels + 2 * static_cast<size_t>(w)) != 0) return "panels[" + std::to_string(w) + "] is set";
    // All four references are tested before record below reads through one of them.
    for (int w = 1; w <= 4; ++w)
        if (!ds.holds(ds.word(panels + 2 * static_cast<size_t>(w)), sizeof(core::Panel)))
            return "panels[" + std::to_string(w) + "] leads outside the segment";
    auto record = [&](int w) { return ds.read<core::Panel>(ds.word(panels + 2 * static_cast<size_t>(w))); };
    int current = ds.read<platform::Word>(offsetof(platform::StaticData, current_panel)).as_signed();
    // Panel 3 is never the current one. Panel 4 may be, and then no listing is asked of it.
    if (current != 1 && current != 2 && current != 4) return "current_panel " + std::to_string(current);
    if (current != 4 && record(current).entries == 0) return "current_panel has no listing";
    // Panels 3 and 4 are checked only for lying inside the segment; the rules for listings apply
    // to 1 and 2.
    for (int w = 1; w <= 2; ++w)
        if (std::string fault = record_fault(ds, w, record(w)); !fault.empty()) return "panel " + std::to_string(w) + ": " + fault;
    return {};
}

}  // namespace testing_support
