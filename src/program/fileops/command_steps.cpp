/*
 * Holds the dialogue and refresh steps that file commands have in common. The prompts loop until
 * the user gives a usable answer or presses Esc, and an accepted destination has already been
 * applied to the other panel by change_path. The reload works through the current-panel setting,
 * which it borrows and puts back.
 */
#include "program/fileops/command_steps.hpp"

#include "program/fileops/copy_engine.hpp"
#include "program/panels/panel_info.hpp"
#include "program/panels/path_edit.hpp"
#include "program/panels/selection.hpp"
#include "program/platform/gateway.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/command_menu.hpp"
#include "program/prompts/line_input.hpp"
#include "program/prompts/messages.hpp"
#include "program/screen/key_codes.hpp"
#include "program/screen/window.hpp"

namespace fileops {

using namespace platform;

namespace {

// A 0 ends each list. Enter uses the selected position as an index into the same list, so the
// order here decides which scope it returns.
constexpr uint8_t SCOPES_WITH_MARKED[] = {SCOPE_MARKED, SCOPE_CURRENT, SCOPE_ALL, 0};
constexpr uint8_t SCOPES[] = {SCOPE_CURRENT, SCOPE_ALL, 0};

// The scope a letter picks whatever item is selected, or SCOPE_CANCELLED for none.
int scope_of_letter(int key, bool marked_offered) {
    switch (key) {
        case 'm': case 'M': return marked_offered ? SCOPE_MARKED : SCOPE_CANCELLED;
        case 'c': case 'C': return SCOPE_CURRENT;
        case 'a': case 'A': return SCOPE_ALL;
        default: return SCOPE_CANCELLED;
    }
}

}  // namespace

int choose_scope(const core::Panel& panel) {
    bool marked_offered = count_marked(panel.entries) > 0;
    const uint8_t* list = marked_offered ? SCOPES_WITH_MARKED : SCOPES;
    prompts::show_menu(list);
    for (;;) {
        int key = screen::read_key();
        if (key == screen::KEY_ESCAPE) return SCOPE_CANCELLED;
        if (key == screen::KEY_ENTER) return list[prompts::menu_selection()];
        // SCOPE_CANCELLED is 0, so a key that picks no scope falls through to the menu as a
        // possible movement key; M does so too when nothing is marked.
        if (int scope = scope_of_letter(key, marked_offered)) return scope;
        prompts::move_menu_selection(key);
    }
}

bool ask_move_destination(char* buffer, const char* source) {
    for (;;) {
        if (!prompts::input_line("Destination path? ", buffer)) return false;
        // The first byte is tested before the second because an empty answer leaves nothing
        // meaningful behind its NUL.
        bool has_drive = buffer[0] != 0 && buffer[1] == ':';
        if (source && !has_drive) {
            // At most 65 typed characters: with the drive in front they still fit the buffer.
            StackFrame typed(DESTINATION_SIZE);
            string_copy_range(typed.text(), buffer);
            // The typed text was set aside because the drive now overwrites its start: \WORK with
            // a source on C: becomes C:\WORK.
            buffer[0] = source[0];
            buffer[1] = source[1];
            buffer[2] = 0;
            string_append(buffer, typed.text());
        }
        // A path that is not accepted leads back to the prompt, with the same buffer handed to
        // input_line.
        if (panels::change_path(buffer, core::other_panel())) return true;
    }
}

bool ask_destination(char* buffer) { return ask_move_destination(buffer, nullptr); }

bool rename_file(const char* old_name, const char* new_name) {
    DosRegs& r = dos_regs();
    // The rename call takes the new name in DI, which call_with has no argument for, so it is set
    // beforehand.
    r.di = near_of(new_name);
    if (call_with(0x21, 0x5600, 0, 0, near_of(old_name))) return true;
    StackFrame line(TEXT_BUFFER_SIZE);
    string_append(line.text(), new_name, " already exists ");
    prompts::message_and_wait(line.text());
    return false;
}

void reload_panel(int panel) {
    int was = core::current_panel();
    // The refresh and drawing calls below act on the current panel, so the requested one is made
    // current until the end.
    core::set_current_panel(panel);
    core::Panel& p = core::current();
    dirmodel::reload_directory(core::panel_path(p), p.entries);
    panels::refresh_panel_info();
    if (p.content == core::CONTENT_LIST) {
        panels::draw_page(p.entries, 1);
    } else {
        // A help page stays; its listing comes back from the first entry of the new list.
        p.current = 1;
        p.pointer_row = 0;
    }
    core::set_current_panel(was);
}

dirmodel::DirEntry* current_entry() {
    core::Panel& p = core::current();
    int index = p.current.as_signed();
    // The order matters: without a list, or with an index below 1, there is no valid slot to read.
    if (p.entries == 0 || index < 1 || dirmodel::slot(p.entries, index) == 0) return nullptr;
    return &dirmodel::entry_at(p.entries, index);
}

}  // namespace fileops
