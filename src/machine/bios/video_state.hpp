// The text screen the video BIOS keeps: 80 x 25 cells of CP437 code and attribute, one cursor.
#pragma once
#include <array>
#include <cstdint>

namespace machine {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;

struct Cell {
    uint8_t code = ' ';
    uint8_t attribute = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct VideoState {
    std::array<Cell, SCREEN_ROWS * SCREEN_COLS> cells{};
    uint8_t cursor_row = 0;
    uint8_t cursor_col = 0;
    uint8_t mode = 3;
    bool used = false;  // the program has called the video BIOS
    // How many times the whole screen has been blanked (a mode set, or a scroll of the whole
    // screen by 0 lines): a console that keeps its own copy of the screen shows every cell
    // afresh after one, as a blanked and redrawn PC screen comes out whole.
    uint32_t whole_blanks = 0;

    Cell& at(int row, int col) { return cells[static_cast<size_t>(row * SCREEN_COLS + col)]; }
    const Cell& at(int row, int col) const {
        return cells[static_cast<size_t>(row * SCREEN_COLS + col)];
    }
};

}  // namespace machine
