// The PC's text attributes as a terminal shows them: the CGA palette on curses colours.
#pragma once
#include <cstdint>

namespace machine {

// How one cell is drawn: curses colour numbers (-1 for the terminal's own, on a terminal
// without colours) and the video attributes that stand in for what colours cannot show.
struct CellStyle {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool reverse = false;
    friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// The style of a PC attribute (low nibble foreground, bits 4-6 background, bit 7 blink, which
// is not shown) on a terminal with the given number of colours: with 16 or more the bright
// foregrounds are colours 8-15, with 8 they are bold, and with fewer than 8 the attribute
// becomes bold (bright) and reverse (light grey background) on the terminal's own colours.
CellStyle cell_style(uint8_t attribute, int colours);

}  // namespace machine
