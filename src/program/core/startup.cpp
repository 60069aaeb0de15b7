/*
 * Brings the program from its load state to the key loop and out again. program_entry attaches the
 * data segment, works out the stack and the spare memory, and copies what DOS passed in into the
 * static data. program_main then builds on those values: pool, switches, menu, panel records,
 * windows and the first listing, in an order where later steps use what earlier ones stored. When
 * main_loop returns, exit_sequence restores the directory if asked and clears the screen.
 */
#include "program/core/startup.hpp"

#include <cstring>

#include "program/core/main_loop.hpp"
#include "program/core/panel.hpp"
#include "program/core/switches.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "program/dirmodel/sorting.hpp"
#include "program/help/help_page.hpp"
#include "program/panels/panel_info.hpp"
#include "program/panels/selection.hpp"
#include "program/platform/critical_error.hpp"
#include "program/platform/machine_link.hpp"
#include "program/platform/memory_pool.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/static_data.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/command_menu.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"
#include "program/viewrun/program_launch.hpp"

namespace core {

using namespace platform;

namespace {

// Item codes, each list ended by 0. Joined, the long menu is 11 codes and the short one 8; the
// short one lacks 16, 17 and 15.
constexpr uint8_t LONG_MENU_FIRST[] = {9, 14, 16, 1, 2, 0};
constexpr uint8_t LONG_MENU_SECOND[] = {10, 13, 12, 17, 15, 18, 0};
constexpr uint8_t SHORT_MENU_FIRST[] = {9, 14, 1, 2, 0};
constexpr uint8_t SHORT_MENU_SECOND[] = {10, 13, 12, 18, 0};
constexpr uint16_t ENTRY_LIST_SLOTS_BYTES = dirmodel::ENTRY_LIST_BYTES;

// The words the entry code pushes (the return address PSP:0000 and the top of memory) and
// the word at the very top of the stack.
constexpr uint16_t ENTRY_PUSHED_BYTES = 3 * 2;
constexpr uint16_t STACK_TOP_WORD_BYTES = 2;

// Works like the processor's PUSH: the pointer goes down by 2 first and the word is stored at the
// new place. sp is a reference, so the caller's copy moves too.
void push_word(uint16_t& sp, uint16_t value) {
    sp = static_cast<uint16_t>(sp - 2);
    at<Word>(sp) = value;
}

// Start-up has no way to go on without its buffers, so a failed allocation is handled here and the
// callers use the result without testing it.
Near allocate(uint16_t bytes) {
    Near p = pool_alloc(bytes);
    if (!p) program_fault("out of memory at start-up");
    return p;
}

// The first list's 0 is not copied, so the second follows on directly and a single 0 ends the
// whole. The long menu needs 12 bytes in main_menu.
void join_menu(const uint8_t* first, const uint8_t* second) {
    uint8_t* menu = statics().main_menu;
    size_t n = 0;
    for (const uint8_t* p = first; *p; ++p) menu[n++] = *p;
    for (const uint8_t* p = second; *p; ++p) menu[n++] = *p;
    menu[n] = 0;
}

}  // namespace

// The pool fills the space from heap_start up to the STACK_RESERVE bytes kept below stack_top.
uint16_t pool_size_for(uint16_t stack_top, uint16_t heap_start) {
    return static_cast<uint16_t>(stack_top - STACK_RESERVE - heap_start);
}

// Beyond STACK_RESERVE the stack needs 8 more bytes: the three words program_entry pushes and the
// word at the very top.
ProgramImage program_image() {
    return ProgramImage{static_cast<uint16_t>(sizeof(StaticData)),
                        static_cast<uint16_t>(STACK_RESERVE + ENTRY_PUSHED_BYTES + STACK_TOP_WORD_BYTES),
                        program_entry};
}

void program_entry(const ProgramStart& start) {
    // Has to come first: statics() and push_word below work on the attached segment.
    attach_data_segment(*start.machine, start.data_segment);
    uint16_t ds = start.data_segment;
    uint16_t top = psp_word(start, 2);
    uint16_t sp;
    // Segments count paragraphs of 16 bytes, so 0x1000 is 64 KB. The subtraction is done in int
    // and does not wrap.
    if (top - ds >= 0x1000) {
        // Keep 64 KB above the loader's stack segment; the rest is free for child programs.
        resize_memory_block(start.psp_segment,
                            static_cast<uint16_t>(start.stack_segment - start.psp_segment + 0x1000));
        // The last word of a full 64 KB segment.
        sp = 0xFFFE;
    } else {
        // With less than 64 KB the stack starts at the last word of what there is: 0x0800
        // paragraphs give 0x8000 - 2 = 0x7FFE. The largest case, 0x0FFF, gives 0xFFEE and still
        // fits 16 bits.
        sp = static_cast<uint16_t>((top - ds) * 16 - 2);
    }
    push_word(sp, start.psp_segment);  // the return address PSP:0000
    push_word(sp, 0);
    push_word(sp, top);

    StaticData& s = statics();
    copy_from_real_memory(start, start.psp_segment, 0x80, s.command_tail, COMMAND_TAIL_SIZE);
    copy_from_real_memory(start, start.psp_segment, 0, s.psp_copy, PSP_SIZE);
    // The word at 2Ch of the PSP is the environment's segment, put together low byte first. It is
    // read from the copy, so the PSP must have been copied before.
    uint16_t env = static_cast<uint16_t>(s.psp_copy[0x2C] | (s.psp_copy[0x2D] << 8));
    copy_from_real_memory(start, env, 0, s.environment_copy, ENVIRONMENT_COPY_SIZE);
    // Zeros behind the copied bytes end the text even where the environment is longer than the
    // copy; the buffer must have these three bytes to spare.
    std::memset(s.environment_copy + ENVIRONMENT_COPY_SIZE, 0, 3);

    s.heap_start = static_cast<uint16_t>((start.stack_segment - ds) * 16);
    // Taken while all three words are still pushed: a stack that began at 0xFFFE gives 0xFFF8.
    s.stack_top = sp;
    sp = static_cast<uint16_t>(sp + 2);  // pop the top-of-memory segment
    // Paragraphs beyond the program's own 64 KB, read back as a signed number. 0x2800 paragraphs
    // leave 0x1800 (96 KB); 0x0800 leave 0xF800, which reads as -2048.
    s.extra_memory = static_cast<uint16_t>(top - ds - 0x1000);
    init_stack_region(s.stack_top);

    program_main();
}

void program_main() {
    StaticData& s = statics();
    install_critical_handler();                                    // 1
    std::strcpy(s.title_buffer, TITLE_TEXT);                       // 2
    s.title_text = static_near(s.title_buffer);
    bool long_menu = extra_memory() > EXTRA_MEMORY_THRESHOLD;      // 3
    uint16_t pool = pool_size_for(s.stack_top, s.heap_start);      // 4
    // Tested before pool_init, so that a pool too small is never set up; the run ends here with
    // the message.
    if (!pool_size_sufficient(pool)) {
        put_string("Sorry, not enough memory to run.");
        put_string("This program requires, after loaded, 14k of free memory");
        return;
    }
    pool_init(s.heap_start, pool);                                 // 5
    s.return_home = FALSE_WORD;                                    // 6
    s.hp_terminal = FALSE_WORD;
    // The first allocation, possible only now that the pool exists. editor_path() below reads this
    // reference.
    s.editor_path = allocate(EDITOR_PATH_SIZE);
    s.colour_display = screen::detect_colour() ? TRUE_WORD : FALSE_WORD;

    // The tail begins with its length, the text following from index 1. The zero goes just behind
    // it: a length of 3 puts it at index 4, where DOS leaves a carriage return.
    int n = s.command_tail[0];                                     // 7
    s.command_tail[n + 1] = 0;
    char* editor = editor_path();
    // Without switches nothing else fills the buffer, and upper_case_letters below reads it in any
    // case.
    editor[0] = 0;
    if (n != 0) {                                                  // 8
        SwitchSettings sw = scan_switches(s.command_tail, editor);
        // The switches are applied after the display was detected, so this one overrides a colour
        // display that was found.
        if (sw.monochrome) s.colour_display = FALSE_WORD;
        if (sw.return_home) s.return_home = TRUE_WORD;
        if (sw.hp_terminal) s.hp_terminal = TRUE_WORD;
    }
    upper_case_letters(editor);                                    // 9
    if (hp_terminal()) viewrun::send_terminal_start();             // 10
    if (long_menu) join_menu(LONG_MENU_FIRST, LONG_MENU_SECOND);   // 11
    else join_menu(SHORT_MENU_FIRST, SHORT_MENU_SECOND);
    prompts::fill_command_names();                                 // 12
    dirmodel::set_transfer_area();

    // Windows are numbered from 1, so slot 0 is not filled. The records must exist before panel()
    // is used below.
    for (int w = 1; w <= 4; ++w) s.panels[w] = allocate(PANEL_REQUEST);  // 13
    Near info1 = allocate(panels::DISK_INFO_BYTES);
    Near info2 = allocate(panels::DISK_INFO_BYTES);
    Near path = allocate(PATH_BUFFER_SIZE);
    Near list = allocate(ENTRY_LIST_SLOTS_BYTES);
    panel(1).drive_info = info1;
    panel(2).drive_info = info2;

    // The drive letter is the first character of the path, so the path has to be fetched before
    // start_drive is set; the left panel then takes its drive from there.
    dirmodel::get_current_directory(text_at(path, PATH_BUFFER_SIZE));                // 14
    s.start_drive = static_cast<uint8_t>(text_at(path, PATH_BUFFER_SIZE)[0]);

    Panel& left = panel(1);                                        // 15
    left.drive = s.start_drive;
    left.entries = list;
    left.path = path;
    left.content = CONTENT_LIST;
    Panel& right = panel(2);
    // Reads as -1 when taken as signed, the mark of a panel that has not shown a directory. The
    // entries of 0 below keep switch_panel from making this panel current.
    right.drive = 0xFFFF;
    right.pointer_row = 0;
    right.current = 1;
    right.entries = 0;
    right.path = 0;
    right.content = CONTENT_NOTICE;

    screen::init_windows();                                        // 16
    screen::define_main_windows();
    help::draw_notice_titles();                                    // 17
    help::show_notice();

    set_current_panel(1);                                          // 18
    {
        // The block ends the title buffer's life as soon as the title is drawn, before the
        // directory is read.
        StackFrame title(PATH_BUFFER_SIZE);
        string_copy_range(title.text(), text_at(path, PATH_BUFFER_SIZE), 0, string_length(text_at(path, PATH_BUFFER_SIZE)) - 2);
        left.last_row = static_cast<uint16_t>(screen::draw_title(screen::WINDOW_LEFT, title.text(), screen::ATTR_REVERSE));
    }

    dirmodel::read_directory(text_at(path, PATH_BUFFER_SIZE), list);                 // 19
    dirmodel::move_directories_first(list);
    // An empty list gets a zero in its second slot as well as its first.
    if (dirmodel::slot(list, 1) == 0) dirmodel::slot(list, 2) = 0;
    // Slots count from 1 and a zero slot ends the list, so an empty one is passed over. The
    // colours are set before the page is drawn.
    for (int i = 1; dirmodel::slot(list, i) != 0; ++i)
        dirmodel::entry_at(list, i).colour = dirmodel::PLAIN_COLOUR;
    panels::refresh_panel_info();
    panels::draw_page(list, 1);

    // A copy of its own, so that exit_sequence can return to the starting directory wherever the
    // left panel has moved since.
    string_copy_range(s.start_path, text_at(path, PATH_BUFFER_SIZE));                // 20

    prompts::show_menu(main_menu());                               // 21
    screen::place_cursor(screen::WINDOW_LEFT);
    main_loop();
    exit_sequence();
}

// The critical-error handler goes last, so it is still in place while the starting directory is
// selected again.
void exit_sequence() {
    StaticData& s = statics();
    if (truth(s.return_home)) viewrun::select_panel_directory(3, s.start_path);
    screen::clear_screen();
    screen::set_window_cursor(screen::WINDOW_FULL, 0, 0);
    screen::place_cursor(screen::WINDOW_FULL);
    if (hp_terminal()) viewrun::send_terminal_end();
    remove_critical_handler();
}

}  // namespace core
