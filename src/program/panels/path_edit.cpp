#include "program/panels/path_edit.hpp"

#include "program/core/panel.hpp"
#include "program/core/switches.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "program/panels/entry_paths.hpp"
#include "program/panels/panel_info.hpp"
#include "program/panels/selection.hpp"
#include "program/platform/gateway.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/line_input.hpp"
#include "program/prompts/messages.hpp"

namespace panels {

using namespace platform;

namespace {

constexpr uint16_t ANSWER_SIZE = 80;
constexpr uint16_t PROMPT_SIZE = 160;
constexpr int ROOT_LENGTH = 3;  // drive, colon, backslash

constexpr uint8_t CHANGE_DIRECTORY = 0x3B;
constexpr uint8_t MAKE_DIRECTORY = 0x39;
constexpr uint8_t RENAME = 0x56;
constexpr uint8_t SELECT_DISK = 0x0E;

// INT 21h function with DS:DX = path (and ES:DI = second, for rename); true when carry is clear.
bool path_call(uint8_t function, const char* path, const char* second = nullptr) {
    if (second) dos_regs().di = near_of(second);
    return call_with(0x21, static_cast<uint16_t>(function << 8), 0, 0, near_of(path));
}

// The drive letter a path names ("X:..."), or 0 for the current drive; characters past the
// end of the text never count.
int drive_of(const char* path) { return path[0] != '\0' && path[1] == ':' ? path[0] : 0; }

// Makes saved (a canonical path) its drive's current directory again; the result is not used.
void change_back(char* saved) {
    int n = string_length(saved);
    if (n > ROOT_LENGTH) saved[n - 1] = '\0';
    path_call(CHANGE_DIRECTORY, saved);
}

// Reads window w's directory again from entry 1 as the current panel: no marks, new figures.
void reload_listing(int w) {
    core::set_current_panel(w);
    core::Panel& p = core::current();
    dirmodel::reload_directory(core::panel_path(p), p.entries);
    refresh_panel_info();
    draw_page(p.entries, 1);
}

}  // namespace

bool change_path(char* path, int panel) {
    core::upper_case_letters(path);
    int drive = drive_of(path);
    StackFrame saved(core::PATH_BUFFER_SIZE);
    if (!dirmodel::get_current_directory(saved.text(), drive)) {
        prompts::message_and_wait("Invalid drive");
        return false;
    }
    if (drive != 0 && string_length(path) == 2) {
        // A bare drive: its current directory, with nothing changed.
        string_copy_range(path, saved.text());
    } else {
        if (!path_call(CHANGE_DIRECTORY, path)) {
            prompts::message_and_wait("Invalid path");
            return false;
        }
        // DOS gives the canonical form of where it went; then the drive goes back.
        bool found = dirmodel::get_current_directory(path, drive);
        change_back(saved.text());
        if (!found) {
            prompts::message_and_wait("Invalid path");
            return false;
        }
    }
    const core::Panel& other = core::panel(3 - panel);
    if (other.path != 0 && string_compare(core::panel_path(other), path) == 0) {
        prompts::message_and_wait("Conflicting path");
        return false;
    }
    return true;
}

void make_directory() {
    StackFrame answer_frame(ANSWER_SIZE);
    char* answer = answer_frame.text();
    if (!prompts::input_line("Enter path - ", answer)) return;
    core::upper_case_letters(answer);
    {
        StackFrame scratch(core::PATH_BUFFER_SIZE);
        if (!dirmodel::get_current_directory(scratch.text(), drive_of(answer))) {
            prompts::message_and_wait("Invalid Drive ");
            return;
        }
    }
    if (!path_call(MAKE_DIRECTORY, answer)) {
        prompts::message_and_wait("Directory already exists");
        return;
    }
    // Both listings are read again, wherever the new directory lies.
    int remembered = core::current_panel();
    for (int w = 1; w <= 2; ++w)
        if (core::panel(w).content == core::CONTENT_LIST) reload_listing(w);
    core::set_current_panel(remembered);
}

void rename_entry() {
    core::Panel& p = core::current();
    int cur = p.current.as_signed();
    if (dirmodel::slot(p.entries, cur) == 0) return;  // no entry under the pointer
    const char* path = core::panel_path(p);

    StackFrame old_frame(ANSWER_SIZE), prompt(PROMPT_SIZE), answer_frame(ANSWER_SIZE);
    char* old_name = old_frame.text();
    char* answer = answer_frame.text();
    if (!entry_path(old_name, ANSWER_SIZE, path, dirmodel::entry_at(p.entries, cur), true)) return;
    join_within(prompt.text(), PROMPT_SIZE, {"Enter new name for ", old_name, " - "});
    if (!prompts::input_line(prompt.text(), answer)) return;

    int length = string_length(answer);
    bool absolute = answer[0] == '\\' || (length >= 2 && answer[1] == ':') || (length >= 3 && answer[2] == '\\');
    if (!absolute) {
        // A plain name lies in the panel's directory; one too long for the answer is refused.
        StackFrame joined(ANSWER_SIZE);
        if (!join_within(joined.text(), ANSWER_SIZE, {path, answer})) {
            prompts::message_and_wait("File already exists or invalid path");
            return;
        }
        string_copy_range(answer, joined.text());
    }
    {
        StackFrame line(PROMPT_SIZE);
        join_within(line.text(), PROMPT_SIZE, {"Renaming - ", answer});
        prompts::show_message(line.text());
    }
    core::upper_case_letters(answer);
    // The new name's drive becomes the current drive and stays so; a name that begins with a
    // backslash lies on the current drive.
    if (answer[0] >= 'A' && answer[0] <= 'Z' && answer[1] == ':')
        call_with(0x21, static_cast<uint16_t>(SELECT_DISK << 8), 0, 0, static_cast<uint16_t>(answer[0] - 'A'));
    if (!path_call(RENAME, old_name, answer)) {
        prompts::message_and_wait("File already exists or invalid path");
        return;
    }
    dirmodel::reload_directory(path, p.entries);
    refresh_panel_info();
    draw_page(p.entries, 1);
}

}  // namespace panels
