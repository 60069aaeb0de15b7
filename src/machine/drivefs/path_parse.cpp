/*
 * Turns the text of a DOS path into a drive number and a list of names below its root, without
 * touching the disk. Relative paths start from the current directory of the drive they name, and
 * dots are resolved on the list as it grows. The stricter form for calls that need a named entry
 * parses first, then rejects paths without one, which is the one point where the drive itself is
 * asked.
 */
#include "machine/drivefs/path_parse.hpp"

#include "machine/dosdefs/dos_errors.hpp"
#include "machine/drivefs/drive_fs.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

uint16_t parse_dos_path(Machine& m, std::string_view text, bool wildcards, DosPath& out) {
    size_t i = 0;
    int drive = m.drives.table.current;
    // C:FOO sets drive 2 and goes on at index 2; with no separator there, FOO is taken below C's
    // own current directory, whichever drive is current.
    if (text.size() >= 2 && text[1] == ':') {
        uint8_t letter = dos_upper(static_cast<uint8_t>(text[0]));
        if (letter < 'A' || letter > 'Z') return dos_error::INVALID_DRIVE;
        drive = letter - 'A';
        i = 2;
    }
    Drive* d = drive_at(m, drive);
    if (!d) return dos_error::INVALID_DRIVE;
    out.drive = drive;
    out.names.clear();
    if (i < text.size() && separator(text[i])) ++i;
    else out.names = d->current;
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && !separator(text[end])) ++end;
        std::string_view part = text.substr(i, end - i);
        // Two separators in a row give an empty part and fail the path.
        if (part.empty()) return dos_error::PATH_NOT_FOUND;
        if (part == "..") {
            // Nothing lies above the root: \A\..\B gives B, but \.. fails.
            if (out.names.empty()) return dos_error::PATH_NOT_FOUND;
            out.names.pop_back();
        } else if (part != ".") {
            std::optional<DosKey> key = parse_dos_component(part, wildcards && end == text.size());
            if (!key) return dos_error::PATH_NOT_FOUND;
            out.names.push_back(*key);
        }
        // Steps over the separator; a single trailing one simply ends the loop.
        i = end + 1;
    }
    // DOS keeps at most 63 characters of directory after "X:\"; a file name may follow.
    std::vector<DosKey> directory(out.names.begin(), out.names.end() - (out.names.empty() ? 0 : 1));
    if (!fits_as_directory(directory)) return dos_error::PATH_NOT_FOUND;
    return 0;
}

uint16_t parse_call_path(Machine& m, std::string_view text, bool write, DosPath& out) {
    if (uint16_t error = parse_dos_path(m, text, true, out)) return error;
    // The root has no last name to work on, and a trailing separator names none either.
    if (out.names.empty() || (!text.empty() && separator(text.back()))) {
        // Still ask about a drive that is not ready, as DOS reads it before it fails.
        if (uint16_t error = drive_fs(*drive_at(m, out.drive)).ready(m, out.drive, write)) return error;
        return dos_error::PATH_NOT_FOUND;
    }
    for (size_t i = 0; i + 1 < out.names.size(); ++i)
        if (has_wildcards(out.names[i])) return dos_error::PATH_NOT_FOUND;
    return 0;
}

}  // namespace machine
