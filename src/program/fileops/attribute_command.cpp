/*
 * Asks for a scope, then changes one attribute bit on the entry under the pointer, the marked
 * entries or the whole list. Both paths meet in change_entry, which updates the file through DOS
 * and the record in memory, so rows can be redrawn without reading the directory again.
 */
#include "program/fileops/attribute_command.hpp"

#include "program/dirmodel/fs_primitives.hpp"
#include "program/fileops/command_steps.hpp"
#include "program/fileops/copy_engine.hpp"
#include "program/panels/selection.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/screen/key_codes.hpp"

namespace fileops {

using namespace platform;
using dirmodel::DirEntry;

namespace {

uint8_t changed_attributes(int key, uint8_t old) {
    switch (key) {
        // One bit changes and the others stay: 0x21 becomes 0x23 when hidden. Any key not named
        // here clears read-only, so callers must pass only this command's keys.
        case screen::KEY_SHIFT_F3: return static_cast<uint8_t>(old | dirmodel::ATTR_HIDDEN);
        case screen::KEY_SHIFT_F4: return static_cast<uint8_t>(old & ~dirmodel::ATTR_HIDDEN);
        case screen::KEY_SHIFT_F5: return static_cast<uint8_t>(old | dirmodel::ATTR_READ_ONLY);
        default: return static_cast<uint8_t>(old & ~dirmodel::ATTR_READ_ONLY);
    }
}

// Enough to recognise . and .., whose dots split_entry_name leaves in name.
bool is_dot_entry(const DirEntry& entry) { return entry.name[0] == '.'; }

// The byte DOS gives now (so that a host chmod since the listing stays), else the listed one,
// changed by the key; the new byte goes to DOS (a failure is not reported) and into the entry.
void change_entry(int key, DirEntry& entry) {
    StackFrame path(TEXT_BUFFER_SIZE);
    append_file_name(string_append(path.text(), core::panel_path(core::current())), entry);
    uint8_t attributes = changed_attributes(key, dirmodel::file_attributes_now(path.text(), entry.attributes));
    dirmodel::set_file_attributes(path.text(), attributes);
    entry.attributes = attributes;
}

}  // namespace

void attribute_command(int key) {
    core::Panel& p = core::current();
    int scope = choose_scope(p);
    if (scope == SCOPE_CANCELLED) return;
    if (scope == SCOPE_CURRENT) {
        DirEntry* entry = current_entry();
        if (!entry || is_dot_entry(*entry)) return;
        change_entry(key, *entry);
        panels::draw_entry_row(p.pointer_row.as_signed(), *entry);
        return;
    }
    // top is the list index shown in row 0: with current 12 and pointer row 4 it is 8, and a last
    // row of 19 makes last 27. Entries outside this span are changed but not drawn.
    int top = p.current.as_signed() - p.pointer_row.as_signed();
    int last = top + p.last_row.as_signed();
    for (int i = 1; dirmodel::slot(p.entries, i) != 0; ++i) {
        DirEntry& entry = dirmodel::entry_at(p.entries, i);
        bool chosen = scope == SCOPE_MARKED ? entry.colour == dirmodel::MARK_COLOUR : !is_dot_entry(entry);
        if (!chosen) continue;
        change_entry(key, entry);
        if (i >= top && i <= last) panels::draw_entry_row(i - top, entry);
    }
}

}  // namespace fileops
