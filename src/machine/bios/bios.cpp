#include "machine/bios/bios.hpp"

#include "machine/machine.hpp"

namespace machine {

namespace {

void blank_rect(VideoState& v, int top, int left, int bottom, int right, uint8_t attr) {
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) v.at(r, c) = Cell{' ', attr};
}

void blank_screen(VideoState& v, uint8_t attr) {
    blank_rect(v, 0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1, attr);
    ++v.whole_blanks;
}

// Functions 06h and 07h: scroll a rectangle up or down, blanking what comes free; 0 lines or
// more lines than the rectangle has blanks it whole.
void scroll(VideoState& v, const Regs& regs, bool up) {
    int top = regs.ch(), left = regs.cl(), bottom = regs.dh(), right = regs.dl();
    if (bottom >= SCREEN_ROWS) bottom = SCREEN_ROWS - 1;
    if (right >= SCREEN_COLS) right = SCREEN_COLS - 1;
    if (top > bottom || left > right) return;
    int lines = regs.al();
    uint8_t fill = regs.bh();
    int height = bottom - top + 1;
    if (lines == 0 && top == 0 && left == 0 && bottom == SCREEN_ROWS - 1 && right == SCREEN_COLS - 1) {
        blank_screen(v, fill);
        return;
    }
    if (lines == 0 || lines >= height) {
        blank_rect(v, top, left, bottom, right, fill);
        return;
    }
    if (up) {
        for (int r = top; r <= bottom - lines; ++r)
            for (int c = left; c <= right; ++c) v.at(r, c) = v.at(r + lines, c);
        blank_rect(v, bottom - lines + 1, left, bottom, right, fill);
    } else {
        for (int r = bottom; r >= top + lines; --r)
            for (int c = left; c <= right; ++c) v.at(r, c) = v.at(r - lines, c);
        blank_rect(v, top, left, top + lines - 1, right, fill);
    }
}

}  // namespace

void bios_video(Machine& m, Regs& regs) {
    note_video_use(m);
    VideoState& v = m.video;
    switch (regs.ah()) {
        case 0x00:  // set mode: the screen is cleared
            v.mode = regs.al();
            blank_screen(v, 0x07);
            v.cursor_row = v.cursor_col = 0;
            break;
        case 0x02:
            v.cursor_row = regs.dh();
            v.cursor_col = regs.dl();
            break;
        case 0x03:
            regs.dx = static_cast<uint16_t>((v.cursor_row << 8) | v.cursor_col);
            regs.cx = 0x0607;
            break;
        case 0x06: scroll(v, regs, true); break;
        case 0x07: scroll(v, regs, false); break;
        case 0x09: {
            // The cursor does not move; cells past the end of the screen are not written.
            int row = v.cursor_row, col = v.cursor_col;
            for (int n = 0; n < regs.cx && row < SCREEN_ROWS; ++n) {
                if (col >= SCREEN_COLS) {
                    col = 0;
                    ++row;
                    if (row >= SCREEN_ROWS) break;
                }
                v.at(row, col) = Cell{regs.al(), regs.bl()};
                ++col;
            }
            break;
        }
        default: break;
    }
    m.console->work_tick(v);
}

void bios_equipment(Machine& m, Regs& regs) {
    // 80 x 25 colour (bits 4-5 = 10b) or monochrome (11b); one diskette drive pair, no FPU.
    uint16_t video_bits = m.monochrome ? 0x30 : 0x20;
    regs.ax = static_cast<uint16_t>(0x0041 | video_bits);
}

}  // namespace machine
