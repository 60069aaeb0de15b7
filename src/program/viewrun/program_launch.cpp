#include "program/viewrun/program_launch.hpp"

#include <cstring>

#include "program/core/panel.hpp"
#include "program/core/switches.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "program/panels/selection.hpp"
#include "program/platform/gateway.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/command_menu.hpp"
#include "program/prompts/messages.hpp"
#include "program/screen/window.hpp"
#include "program/viewrun/launch_steps.hpp"
#include "program/viewrun/terminal_mode.hpp"

namespace viewrun {

using namespace platform;

namespace {

constexpr const char* PROGRAM_PATH_END = "        ";  // the load service takes the path up to it
constexpr int COMSPEC_SEARCH_LIMIT = 400;
constexpr int COMSPEC_VALUE = 8;      // the value starts after "COMSPEC="
constexpr int16_t EDITOR_MEMORY = 1280;
constexpr int TAIL_TEXT_SIZE = 128;

// Room for the directory a panel or start-up path names, as the drive change takes it.
constexpr uint16_t DIRECTORY_TEXT_BYTES = 160;

// Prints the bytes through INT 21h function 09h, '$' behind them.
void print_dollar_string(std::string_view bytes) {
    StackFrame frame(static_cast<uint16_t>(bytes.size() + 2));
    bytes.copy(frame.text(), bytes.size());
    frame.text()[bytes.size()] = '$';
    frame.text()[bytes.size() + 1] = 0;
    dos_regs().ax = 0x0900;
    dos_regs().dx = frame.offset;
    call_interrupt(0x21);
}

// The current entry of the current panel, or null when its slot holds none (an empty list,
// or the empty row a delete leaves below the list).
dirmodel::DirEntry* current_entry() {
    core::Panel& p = core::current();
    if (p.entries == 0 || p.current.as_signed() < 1) return nullptr;
    if (dirmodel::slot(p.entries, p.current.as_signed()) == 0) return nullptr;
    return &dirmodel::entry_at(p.entries, p.current.as_signed());
}

bool extension_is(const dirmodel::DirEntry& e, const char* extension) {
    return string_compare(e.extension, extension) == 0;
}

// "." or "..": the directory itself or its parent, named as they are.
bool is_dot_entry(const dirmodel::DirEntry& e) {
    return string_compare(e.name, ".") == 0 || string_compare(e.name, "..") == 0;
}

// The program path COMSPEC gives, from the environment copy; false when there is none within
// the first 400 bytes.
bool find_comspec(char* program) {
    const char* env = reinterpret_cast<const char*>(statics().environment_copy);
    int start = 0;
    for (;;) {
        const char* entry = env + start;
        if (std::strncmp(entry, "COMSPEC", 7) == 0) {
            int last = string_length(entry) - 1;
            if (last > COMSPEC_VALUE + COMMAND_LINE_SIZE - 2) last = COMSPEC_VALUE + COMMAND_LINE_SIZE - 2;
            string_copy_range(program, entry, COMSPEC_VALUE, last);
            return true;
        }
        start += string_length(entry) + 1;
        if (env[start] == 0 || start > COMSPEC_SEARCH_LIMIT) return false;
    }
}

void empty_command_tail() {
    uint8_t* tail = statics().command_tail;
    tail[0] = 0;
    tail[2] = CR;
}

// The drive letter standing just before the first ":" of the typed text goes into FCB 1's
// drive byte (A gives 1): "X B:DATA" gives 2.
void set_fcb_drive(const char* typed) {
    int colon = string_find(":", typed);
    if (colon > 0) fcb_area(1)[FCB_DRIVE] = static_cast<uint8_t>(typed[colon - 1] - 0x40);
}

}  // namespace

void execute_entry() {
    dirmodel::DirEntry* entry = current_entry();
    if (!entry) return;
    int remembered = core::current_panel();
    prepare_launch();
    if (extension_is(*entry, "BAT")) {
        run_shell(ShellForm::Batch);
        return;
    }
    if (!extension_is(*entry, "EXE") && !extension_is(*entry, "COM")) {
        prompts::message_and_wait("File to Execute Must be COM, EXE or BAT type");
        return;
    }
    StackFrame typed(COMMAND_LINE_SIZE);
    if (!ask_command_line(entry->name, typed.text())) return;
    core::upper_case_letters(typed.text());
    set_command_tail(typed.text());
    windows_off();

    StackFrame program(PROGRAM_PATH_SIZE);
    string_append(program.text(), core::panel_path(core::current()), entry->name, ".", entry->extension,
                  PROGRAM_PATH_END);
    {
        StackFrame path_entry(2 * SAVED_PATH_SIZE + 8);
        string_append(path_entry.text(), "PATH=", saved_panel(1).path, ";", saved_panel(2).path);
        append_environment_entry(path_entry.text());
    }
    set_fcb_drive(typed.text());
    load_and_run(program.text());
    rebuild_after_launch();
    core::set_current_panel(remembered);
}

void run_shell() { run_shell(ShellForm::Plain); }

void run_shell(ShellForm form, const char* editor_command) {
    int remembered = core::current_panel();
    prepare_launch();
    StackFrame program(PROGRAM_PATH_SIZE);
    if (!find_comspec(program.text())) {
        prompts::message_and_wait("Unable to find 'COMSPEC' in environment");
        return;
    }
    StackFrame text(TAIL_TEXT_SIZE);
    if (form == ShellForm::Plain) {
        statics().command_tail[0] = 0;
        statics().command_tail[1] = ' ';
    } else {
        dirmodel::DirEntry* entry = current_entry();
        if (!entry) return;
        if (form == ShellForm::Editor && is_dot_entry(*entry)) {
            string_append(text.text(), "/C", editor_command, " ", entry->name);
        } else if (form == ShellForm::Editor) {
            string_append(text.text(), "/C", editor_command, " ", entry->name, ".", entry->extension);
        } else {
            StackFrame typed(COMMAND_LINE_SIZE);
            if (!ask_command_line(entry->name, typed.text())) return;
            string_append(text.text(), "/C", entry->name, " ", typed.text());
        }
        set_command_tail(text.text());
    }
    windows_off();
    load_and_run(program.text());
    empty_command_tail();
    rebuild_after_launch();
    core::set_current_panel(remembered);
}

void edit_entry() {
    if (!current_entry()) return;
    const char* editor = core::editor_path();
    if (core::extra_memory() > EDITOR_MEMORY && editor[0] != 0) {
        run_shell(ShellForm::Editor, editor);
    } else if (editor[0] == 0) {
        prompts::message_and_wait("Editor not configured -");
        prompts::message_and_wait("To configure enter Duodir402 /E'editor's path'-");
    } else {
        prompts::message_and_wait("Insufficient memory to use editor");
    }
    prompts::show_menu(core::main_menu());
    screen::set_window_cursor(core::current_panel(), core::current().pointer_row.as_signed(), 0);
    screen::place_cursor(core::current_panel());
}

bool restore_listing(int w) {
    core::Panel& p = core::panel(w);
    if (p.content != core::CONTENT_HELP || p.entries == 0) return false;
    int remembered = core::current_panel();
    core::set_current_panel(w);
    p.content = core::CONTENT_LIST;
    panels::draw_page(p.entries, p.current.as_signed(), p.pointer_row.as_signed());
    core::set_current_panel(remembered);
    return true;
}

void select_panel_directory(int w, const char* path) {
    const char* source = path ? path : core::panel_path(core::panel(w));
    StackFrame frame(DIRECTORY_TEXT_BYTES);
    char* text = frame.text();
    string_copy_range(text, source, 0, string_length(source) - 2);
    if (text[2] != '\\') {
        text[2] = '\\';
        text[3] = 0;
    }
    dos_regs().ax = 0x0E00;
    dos_regs().dx = static_cast<uint16_t>(static_cast<unsigned char>(text[0]) - 'A');
    call_interrupt(0x21);
    dos_regs().ax = 0x3B00;
    dos_regs().dx = frame.offset;
    call_interrupt(0x21);
}

void send_terminal_start() { print_dollar_string(TERMINAL_START_SEQUENCE); }
void send_terminal_end() { print_dollar_string(TERMINAL_END_SEQUENCE); }

}  // namespace viewrun
