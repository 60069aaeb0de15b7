#include "program/fileops/delete_command.hpp"

#include "program/dirmodel/fs_primitives.hpp"
#include "program/fileops/command_steps.hpp"
#include "program/fileops/copy_engine.hpp"
#include "program/panels/panel_info.hpp"
#include "program/panels/selection.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/messages.hpp"

namespace fileops {

using namespace platform;
using dirmodel::DirEntry;

namespace {

constexpr int COUNT_WIDTH = 4;

char* full_name(char* text, const DirEntry& entry) {
    return append_file_name(string_append(text, core::panel_path(core::current())), entry);
}

// A fixed text around a full name ("Can't delete " + name, name + " is protected. ..."),
// handed to a message operation.
template <class Say>
auto say_about(Say say, const char* before, const DirEntry& entry, const char* after = "") {
    StackFrame line(TEXT_BUFFER_SIZE);
    string_append(full_name(string_append(line.text(), before), entry), after);
    return say(line.text());
}

bool ask_about(const char* before, const DirEntry& entry, const char* after) {
    return say_about(prompts::ask_yes_no, before, entry, after);
}

bool delete_entry_file(const DirEntry& entry) {
    StackFrame path(TEXT_BUFFER_SIZE);
    return dirmodel::delete_file(full_name(path.text(), entry));
}

// The set question: the marked count right-aligned in four columns, or ALL.
bool confirm_set(int scope) {
    core::Panel& p = core::current();
    StackFrame question(TEXT_BUFFER_SIZE);
    char* text = question.text();
    if (scope == SCOPE_MARKED) {
        char count[COUNT_WIDTH + 1] = {};
        format_int(static_cast<int16_t>(count_marked(p.entries)), count, COUNT_WIDTH);
        string_append(text, "Delete", count, " marked items from ");
    } else {
        string_append(text, "Delete ALL items from ");
    }
    string_append(text, core::panel_path(p), " ? ");
    return prompts::ask_yes_no(text);
}

// Deletes one file of a set, asking first when it is protected; true when it went.
bool delete_from_set(const DirEntry& entry) {
    say_about(prompts::show_message, "Deleting ", entry);
    StackFrame path(TEXT_BUFFER_SIZE);
    if (dirmodel::is_read_only(full_name(path.text(), entry)) && !ask_about("", entry, " is protected. Delete it? "))
        return false;
    if (delete_entry_file(entry)) return true;
    say_about(prompts::message_and_wait, "Can't delete ", entry);
    return false;
}

// While a set shrinks, the pointer keeps to its entry for the questions still to come: an
// entry gone before it moves it up a slot, and up a row when its page starts at the first.
void follow_removal(core::Panel& p, int removed) {
    int current = p.current.as_signed();
    if (removed >= current) return;
    p.current = static_cast<uint16_t>(current - 1);
    if (current - 1 - p.pointer_row.as_signed() < 1) p.pointer_row = static_cast<uint16_t>(p.pointer_row.as_signed() - 1);
}

void delete_set(int scope) {
    if (!confirm_set(scope)) return;
    core::Panel& p = core::current();
    for (int i = 1; dirmodel::slot(p.entries, i) != 0; ++i) {
        const DirEntry& entry = dirmodel::entry_at(p.entries, i);
        if (dirmodel::is_directory(entry)) {
            prompts::show_message(" ");
            continue;
        }
        if (scope == SCOPE_MARKED && entry.colour != dirmodel::MARK_COLOUR) continue;
        if (delete_from_set(entry)) {
            pool_free(dirmodel::slot(p.entries, i));
            remove_entry_slot(p.entries, i);
            follow_removal(p, i);
            --i;  // the entry that moved into slot i is looked at next
        }
    }
    panels::refresh_panel_info();
    panels::draw_page(p.entries, 1);
}

// The current entry: a directory goes only when empty; a file, protected or not, on one yes.
void delete_current(const DirEntry& entry) {
    core::Panel& p = core::current();
    bool removed = false;
    if (dirmodel::is_directory(entry)) {
        if (!ask_about("Delete ", entry, " Directory ? ")) return;
        StackFrame path(TEXT_BUFFER_SIZE);
        string_append(path.text(), core::panel_path(p), entry.name);
        if (entry.extension[0] != 0) string_append(path.text(), ".", entry.extension);
        removed = dirmodel::remove_directory(path.text());
        if (!removed) prompts::message_and_wait("Sorry, this directory must contain files...");
    } else {
        if (!ask_about("Delete ", entry, " ? ")) return;
        removed = delete_entry_file(entry);
        if (!removed) prompts::message_and_wait("Sorry, this one will not go...");
    }
    if (!removed) return;
    int index = p.current.as_signed();
    pool_free(dirmodel::slot(p.entries, index));
    remove_entry_slot(p.entries, index);
    panels::refresh_panel_info();
    panels::draw_page(p.entries, index, p.pointer_row.as_signed());
}

}  // namespace

void delete_command() {
    core::Panel& p = core::current();
    const DirEntry* entry = current_entry();
    int scope = SCOPE_CURRENT;
    if (count_marked(p.entries) > 0 || !entry || !dirmodel::is_directory(*entry)) {
        scope = choose_scope(p);
        if (scope == SCOPE_CANCELLED) return;
    }
    if (scope != SCOPE_CURRENT) delete_set(scope);
    else if (entry) delete_current(*entry);
}

}  // namespace fileops
