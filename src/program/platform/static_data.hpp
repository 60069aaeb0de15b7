// The program's static data at the bottom of DS, laid out byte for byte. The loader zeroes it,
// so every run starts its program-wide state afresh.
#pragma once
#include <cstddef>
#include <cstdint>

#include "program/platform/data_segment.hpp"
#include "program/platform/gateway.hpp"
#include "program/platform/memory_pool.hpp"

namespace platform {

constexpr int COMMAND_TAIL_SIZE = 128;
constexpr int PSP_SIZE = 256;
constexpr int ENVIRONMENT_COPY_SIZE = 1024;
constexpr int MAIN_MENU_SIZE = 30;
constexpr int START_PATH_SIZE = 80;
constexpr int TITLE_TEXT_SIZE = 20;
constexpr int PANEL_SLOTS = 6;
constexpr int WINDOW_SLOTS = 6;
constexpr int MENU_MAX_ITEMS = 30;
constexpr int MENU_LINE_SIZE = 90;
constexpr int TRANSFER_AREA_SIZE = 128;
constexpr int VIEW_BUFFER_SIZE = 515;
constexpr int VIEW_COLUMN_SIZE = 80;
constexpr int EXEC_BLOCK_SIZE = 14;
constexpr int FCB_AREA_SIZE = 37;
constexpr int SAVED_PANEL_SIZE = 84;

struct StaticData {
    uint8_t reserved[16];  // offset 0 is no reference, so nothing lives there
    // Named by its segment in the exec parameter block, so it starts on a paragraph.
    uint8_t environment_copy[ENVIRONMENT_COPY_SIZE + 3];  // three NULs after the copy
    DosRegs dos_regs;
    BlockHeader free_list_head;

    // Start-up values and program-wide state.
    uint8_t command_tail[COMMAND_TAIL_SIZE];
    uint8_t psp_copy[PSP_SIZE];
    Word heap_start;
    Word stack_top;
    Word extra_memory;  // signed
    char title_buffer[TITLE_TEXT_SIZE];
    Word title_text;    // reference to title_buffer
    uint8_t main_menu[MAIN_MENU_SIZE];
    Word editor_path;   // reference to a 70-byte pool buffer
    char start_path[START_PATH_SIZE];
    Word return_home;   // truth values: all bits set or 0
    Word hp_terminal;
    Word colour_display;
    Word current_panel;
    Word start_drive;
    Word panels[PANEL_SLOTS];  // Panel references by window number

    // Windows.
    Word window_table[WINDOW_SLOTS];
    Word saved_cursor;

    // The command menu.
    uint8_t menu_items[MENU_MAX_ITEMS];
    Word menu_columns[MENU_MAX_ITEMS];
    char menu_line[MENU_LINE_SIZE];
    Word menu_selection;  // signed

    // Directory searches.
    uint8_t transfer_area[TRANSFER_AREA_SIZE];

    // Status-line figures.
    Word marked_k[3];  // by panel number 1 and 2
    Word space_left_k;

    // The viewer's working buffers, too big for the stack region.
    uint8_t view_data[VIEW_BUFFER_SIZE];
    char view_line[VIEW_BUFFER_SIZE];
    char hex_column[VIEW_COLUMN_SIZE];
    char char_column[VIEW_COLUMN_SIZE];

    // Program launch: the exec parameter block, the two FCB areas it points at, and the
    // state of panels 1 and 2 kept across one child program.
    uint8_t exec_block[EXEC_BLOCK_SIZE];
    uint8_t fcb_areas[2][FCB_AREA_SIZE];
    uint8_t saved_panels[2][SAVED_PANEL_SIZE];
};

static_assert(offsetof(StaticData, environment_copy) % 16 == 0);

// The static data of the running program (DS:0).
inline StaticData& statics() { return *reinterpret_cast<StaticData*>(ds_base()); }

template <class T>
inline Near static_near(T& field) {
    return near_of(&field);
}

inline bool truth(uint16_t word) { return word != 0; }
constexpr uint16_t TRUE_WORD = 0xFFFF;
constexpr uint16_t FALSE_WORD = 0;

}  // namespace platform
