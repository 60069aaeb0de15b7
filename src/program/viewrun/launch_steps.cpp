#include "program/viewrun/launch_steps.hpp"

#include "program/core/panel.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "program/help/help_page.hpp"
#include "program/platform/gateway.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/line_input.hpp"
#include "program/prompts/messages.hpp"
#include "program/prompts/path_prompts.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/key_codes.hpp"
#include "program/screen/window.hpp"
#include "program/viewrun/program_launch.hpp"

namespace viewrun {

using namespace platform;

namespace {

constexpr uint16_t PARAGRAPH = 16;

uint16_t segment_of(const void* p) { return static_cast<uint16_t>(data_segment() + near_of(p) / PARAGRAPH); }

void save_panel_state(int w) {
    SavedPanelState& saved = saved_panel(w);
    const core::Panel& p = core::panel(w);
    saved.current = p.current;
    saved.pointer_row = p.pointer_row;
    saved.path[0] = 0;
    if (p.path != 0) string_copy_range(saved.path, core::panel_path(p), 0, SAVED_PATH_SIZE - 2);
}

void define_main_windows() {
    screen::define_window(screen::WINDOW_LEFT, screen::ATTR_NORMAL, 0, 0, 22, 38);
    screen::define_window(screen::WINDOW_RIGHT, screen::ATTR_NORMAL, 0, 41, 22, 79);
    screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
}

void read_panel_again(int w) {
    const SavedPanelState& saved = saved_panel(w);
    prompts::open_panel_path(w == 1 ? screen::KEY_F5 : screen::KEY_F6, saved.path, saved.current.as_signed(),
                             saved.pointer_row.as_signed());
}

int current_drive() {
    call_with(0x21, 0x1900);
    return dos_regs().ax & 0xFF;
}

void select_drive(int drive) { call_with(0x21, 0x0E00, 0, 0, static_cast<uint16_t>(drive)); }

}  // namespace

ExecParameterBlock& exec_block() { return at<ExecParameterBlock>(static_near(statics().exec_block)); }

SavedPanelState& saved_panel(int w) { return at<SavedPanelState>(static_near(statics().saved_panels[w - 1])); }

uint8_t* fcb_area(int n) { return statics().fcb_areas[n - 1]; }

void prepare_launch() {
    StaticData& s = statics();
    ExecParameterBlock& block = exec_block();
    block.environment_segment = segment_of(s.environment_copy);
    block.tail_offset = static_near(s.command_tail);
    block.tail_segment = data_segment();
    block.fcb1_offset = near_of(fcb_area(1));
    block.fcb1_segment = data_segment();
    block.fcb2_offset = near_of(fcb_area(2));
    block.fcb2_segment = data_segment();
    save_panel_state(1);
    save_panel_state(2);
}

void append_environment_entry(const char* entry) {
    uint8_t* env = statics().environment_copy;
    int end = 0;
    while (!(env[end] == 0 && env[end + 1] == 0)) ++end;
    int length = string_length(entry);
    // The entry, its NUL and the new empty entry must all lie inside the copy.
    if (end + length + 2 >= ENVIRONMENT_COPY_SIZE) return;
    for (int i = 0; i < length; ++i) env[end + 1 + i] = static_cast<uint8_t>(entry[i]);
    env[end + 1 + length] = 0;
    env[end + 2 + length] = 0;
}

void set_command_tail(const char* text) {
    uint8_t* tail = statics().command_tail;
    int n = string_length(text);
    if (n > COMMAND_TAIL_SIZE - 4) n = COMMAND_TAIL_SIZE - 4;
    tail[0] = static_cast<uint8_t>(n + 1);
    tail[1] = ' ';
    for (int i = 0; i < n; ++i) tail[2 + i] = static_cast<uint8_t>(text[i]);
    tail[n + 2] = CR;
    tail[n + 3] = 0;
}

bool ask_command_line(const char* name, char* buffer) {
    StackFrame prompt(64);
    string_append(prompt.text(), COMMAND_LINE_PROMPT, name, " ");
    return prompts::input_line(prompt.text(), buffer);
}

void windows_off() {
    screen::blank_window(screen::WINDOW_FULL);
    screen::set_window_cursor(screen::WINDOW_FULL, 0, 0);
    screen::place_cursor(screen::WINDOW_FULL);
    screen::set_bw_text_mode();
    if (core::hp_terminal()) send_terminal_end();
}

void load_and_run(const char* program) {
    int drive = current_drive();
    select_panel_directory(core::current_panel());
    dos_regs().ax = 0x4B00;
    dos_regs().bx = static_near(statics().exec_block);
    dos_regs().dx = near_of(program);
    call_interrupt(0x21);
    prompts::message_and_wait(carry_set() ? "Not enought memory to load program" : " ");
    select_drive(drive);
}

void rebuild_after_launch() {
    dirmodel::set_transfer_area();
    screen::set_text_mode();
    if (core::hp_terminal()) send_terminal_start();

    int remembered = core::current_panel();
    screen::blank_window(screen::WINDOW_FULL);
    define_main_windows();
    // Every listing is read afresh, a listing under the help page as well: the child may have
    // changed the files, and a window just defined has no titles to keep a help page under.
    core::set_current_panel(1);
    read_panel_again(1);
    core::set_current_panel(2);
    core::Panel& right = core::panel(2);
    if (right.entries == 0) {
        help::draw_notice_titles();
        right.content = core::CONTENT_NOTICE;
        help::show_help(2);
    } else if (right.content == core::CONTENT_NOTICE) {
        help::draw_notice_titles();
        help::show_notice();
    } else {
        read_panel_again(2);
    }
    core::set_current_panel(remembered);
}

}  // namespace viewrun
