/*
 * Adds up the lengths of a path's parts before writing, so an overlong path is refused whole.
 */
#include "program/panels/entry_paths.hpp"

#include "program/platform/strings.hpp"

namespace panels {

bool join_within(char* out, int size, std::initializer_list<const char*> parts) {
    int total = 0;
    for (const char* p : parts) total += platform::string_length(p);
    // total leaves out the NUL: with size 14, 13 characters fit and 14 do not.
    if (total >= size) return false;
    out[0] = '\0';
    platform::string_append_list(out, parts);
    return true;
}

bool entry_path(char* out, int size, const char* path, const dirmodel::DirEntry& entry, bool dot_always) {
    bool dot = dot_always || entry.extension[0] != '\0';
    // Without a dot, the two empty parts add no length.
    return join_within(out, size, {path, entry.name, dot ? "." : "", dot ? entry.extension : ""});
}

}  // namespace panels
