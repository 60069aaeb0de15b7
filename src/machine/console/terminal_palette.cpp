#include "machine/console/terminal_palette.hpp"

namespace machine {

namespace {

// CGA colour order (black, blue, green, cyan, red, magenta, brown, light grey) to the curses
// and ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int CGA_TO_CURSES[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int LIGHT_GREY = 7;

}  // namespace

CellStyle cell_style(uint8_t attribute, int colours) {
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    bool bright = (foreground & 0x08) != 0;
    CellStyle style;
    if (colours < 8) {
        style.bold = bright;
        style.reverse = background == LIGHT_GREY;
        return style;
    }
    style.foreground = CGA_TO_CURSES[foreground & 7];
    if (bright) {
        if (colours >= 16) style.foreground += 8;
        else style.bold = true;
    }
    style.background = CGA_TO_CURSES[background];
    return style;
}

}  // namespace machine
