#include "program/fileops/transfer_commands.hpp"

#include "program/dirmodel/fs_primitives.hpp"
#include "program/fileops/command_steps.hpp"
#include "program/fileops/copy_engine.hpp"
#include "program/platform/gateway.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/messages.hpp"

namespace fileops {

using namespace platform;
using dirmodel::DirEntry;

namespace {

// Room for the longest question: two 69-character paths, a file name and the fixed words.
constexpr uint16_t QUESTION_SIZE = 200;

const char* source_path() { return core::panel_path(core::current()); }

// "marked files in " + source, source + the current entry's name, or "ALL files in " + source.
void append_what(char* text, int scope, const DirEntry* entry) {
    if (scope == SCOPE_MARKED) string_append(text, "marked files in ", source_path());
    else if (scope == SCOPE_ALL) string_append(text, "ALL files in ", source_path());
    else append_file_name(string_append(text, source_path()), *entry);
}

// The other panel's directory when the user takes it at the question (opening + " to " +
// it + " ? "), else a typed one: false when the user ends the command with Esc.
bool choose_destination(char* destination, const char* opening, bool for_move) {
    const core::Panel& other = core::panel(core::other_panel());
    if (other.entries != 0) {
        destination[0] = 0;
        string_append(destination, core::panel_path(other));
        StackFrame question(QUESTION_SIZE);
        string_append(question.text(), opening, " to ", destination, " ? ");
        if (prompts::ask_yes_no(question.text())) return true;
    }
    return for_move ? ask_move_destination(destination, source_path()) : ask_destination(destination);
}

bool is_other_panel_path(const char* destination) {
    const core::Panel& other = core::panel(core::other_panel());
    return other.path != 0 && string_compare(destination, core::panel_path(other)) == 0;
}

// The opening of a Copy or Move question: the command word and what it acts on.
bool choose_transfer_destination(char* destination, const char* command, int scope, const DirEntry* entry,
                                 bool for_move) {
    StackFrame opening(QUESTION_SIZE);
    append_what(string_append(opening.text(), command), scope, entry);
    return choose_destination(destination, opening.text(), for_move);
}

// Whether the loop of a marked or all scope acts on this entry; a directory met by All
// clears the message line.
bool in_scope(const DirEntry& entry, int scope) {
    if (scope == SCOPE_MARKED) return entry.colour == dirmodel::MARK_COLOUR;
    if (dirmodel::is_directory(entry)) {
        prompts::show_message(" ");
        return false;
    }
    return true;
}

// "Copying " + name (or another progress word) on the message line.
void show_progress(const char* word, const DirEntry& entry) {
    StackFrame line(TEXT_BUFFER_SIZE);
    append_file_name(string_append(line.text(), word), entry);
    prompts::show_message(line.text());
}

bool copy_entry(const char* destination, const DirEntry& entry) {
    StackFrame name(FILE_NAME_SIZE);
    append_file_name(name.text(), entry);
    return copy_file(source_path(), name.text(), entry.date, entry.time, destination);
}

// The entry's attribute byte as DOS gives it now: a file changed or chmod-ed on the host since
// the listing has its bits there. The listed byte when DOS gives none (the file has gone).
uint8_t attributes_now(const DirEntry& entry) {
    StackFrame path(TEXT_BUFFER_SIZE);
    append_file_name(string_append(path.text(), source_path()), entry);
    return dirmodel::file_attributes_now(path.text(), entry.attributes);
}

bool move_entry(const char* destination, const DirEntry& entry) {
    StackFrame old_name(TEXT_BUFFER_SIZE), new_name(TEXT_BUFFER_SIZE);
    append_file_name(string_append(old_name.text(), source_path()), entry);
    append_file_name(string_append(new_name.text(), destination), entry);
    return rename_file(old_name.text(), new_name.text());
}

// The file loop of Copy and Move over a marked or all scope; stops when the user does not go
// on after a failure, or when check (the space check of Copy) refuses a file.
void transfer_scope(int scope, const char* destination, const char* word,
                    bool (*transfer)(const char*, const DirEntry&), bool check_space) {
    Near list = core::current().entries;
    for (int i = 1; dirmodel::slot(list, i) != 0; ++i) {
        const DirEntry& entry = dirmodel::entry_at(list, i);
        if (!in_scope(entry, scope)) continue;
        if (check_space && !check_destination_space(destination, entry)) break;
        show_progress(word, entry);
        if (!transfer(destination, entry) && !prompts::ask_yes_no("Continue with the next file? ")) break;
    }
}

// The scope and, for the current entry, the entry itself; false when the command ends here.
bool choose_transfer_scope(int& scope, const DirEntry*& entry, const char* directory_refusal) {
    scope = choose_scope(core::current());
    if (scope == SCOPE_CANCELLED) return false;
    entry = current_entry();
    if (scope != SCOPE_CURRENT) return true;
    if (!entry) return false;
    if (dirmodel::is_directory(*entry)) {
        prompts::message_and_wait(directory_refusal);
        return false;
    }
    return true;
}

}  // namespace

void copy_command() {
    int scope = SCOPE_CANCELLED;
    const DirEntry* entry = nullptr;
    if (!choose_transfer_scope(scope, entry, "Cannot copy a directory")) return;
    StackFrame destination(DESTINATION_SIZE);
    if (!choose_transfer_destination(destination.text(), "Copy ", scope, entry, false)) return;
    if (scope == SCOPE_CURRENT) {
        if (!check_destination_space(destination.text(), *entry)) return;
        copy_entry(destination.text(), *entry);
    } else {
        transfer_scope(scope, destination.text(), "Copying ", copy_entry, true);
    }
    if (is_other_panel_path(destination.text())) reload_panel(core::other_panel());
}

void move_command() {
    int scope = SCOPE_CANCELLED;
    const DirEntry* entry = nullptr;
    if (!choose_transfer_scope(scope, entry, "Cannot move a directory")) return;
    StackFrame destination(DESTINATION_SIZE);
    if (!choose_transfer_destination(destination.text(), "Move ", scope, entry, true)) return;
    const char* dest = destination.text();
    if (dest[1] == ':' && dest[0] != source_path()[0]) {
        prompts::message_and_wait("Destination path must be on the same drive");
        return;
    }
    call_with(0x21, 0x0E00, 0, 0, static_cast<uint16_t>(source_path()[0] - 'A'));
    if (scope == SCOPE_CURRENT) move_entry(dest, *entry);
    else transfer_scope(scope, dest, "Moving ", move_entry, false);
    if (is_other_panel_path(dest)) reload_panel(core::other_panel());
    reload_panel(core::current_panel());
}

void backup_command() {
    StackFrame destination(DESTINATION_SIZE);
    {
        StackFrame opening(QUESTION_SIZE);
        string_append(opening.text(), "Backup ", source_path());
        if (!choose_destination(destination.text(), opening.text(), false)) return;
    }
    Near list = core::current().entries;
    for (int i = 1; dirmodel::slot(list, i) != 0; ++i) {
        DirEntry& entry = dirmodel::entry_at(list, i);
        // A directory is never backed up, whatever its attribute byte says (DOS tools may give
        // one the archive bit), and its byte is left as it is.
        if (dirmodel::is_directory(entry)) {
            if (entry.attributes & dirmodel::ATTR_ARCHIVE) prompts::show_message(" ");
            continue;
        }
        uint8_t attributes = attributes_now(entry);
        if (!(attributes & dirmodel::ATTR_ARCHIVE) || (attributes & dirmodel::ATTR_DIRECTORY)) continue;
        if (!check_destination_space(destination.text(), entry)) break;
        show_progress("Backing up ", entry);
        if (!copy_entry(destination.text(), entry)) {
            prompts::message_and_wait("Backup operation aborted");
            break;
        }
        entry.attributes = static_cast<uint8_t>(attributes & ~dirmodel::ATTR_ARCHIVE);
        StackFrame path(TEXT_BUFFER_SIZE);
        append_file_name(string_append(path.text(), source_path()), entry);
        dirmodel::set_file_attributes(path.text(), entry.attributes);
    }
    if (is_other_panel_path(destination.text())) reload_panel(core::other_panel());
}

}  // namespace fileops
