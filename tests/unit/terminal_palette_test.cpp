// PC text attributes on the terminal: the CGA palette in curses colour numbers, bright
// foregrounds as colours 8-15 or bold, and bold and reverse where the terminal has no colours.
#include "machine/console/terminal_palette.hpp"

#include <gtest/gtest.h>

namespace {

using machine::CellStyle;

TEST(TerminalPalette, AttributesToStyles) {
    struct Case {
        const char* name;
        uint8_t attribute;
        int colours;
        CellStyle style;
    };
    // The PC counts blue as 1 and red as 4, curses the other way round, so bits 0 and 2 swap: in
    // 0x4E the background 4 becomes 1, and the foreground 14 is 6 plus bright, giving 3 + 8 = 11.
    // With 8 colours the bright bit becomes bold instead. Bit 7 is dropped, so 0x9F has background
    // 1, shown as 4. Without colours 0x70 is reversed but 0x1F is only bold: a coloured background
    // alone does not reverse.
    const Case cases[] = {
        {"normal", 0x07, 16, {.foreground = 7, .background = 0}},
        {"bright white", 0x0F, 256, {.foreground = 15, .background = 0}},
        {"bright white, 8 colours", 0x0F, 8, {.foreground = 7, .background = 0, .bold = true}},
        {"reverse", 0x70, 8, {.foreground = 0, .background = 7}},
        {"grey on blue", 0x17, 8, {.foreground = 7, .background = 4}},
        {"bright white on blue", 0x1F, 16, {.foreground = 15, .background = 4}},
        {"bright white on blue, 8 colours", 0x1F, 8, {.foreground = 7, .background = 4, .bold = true}},
        {"blue blank", 0x10, 16, {.foreground = 0, .background = 4}},
        {"yellow on red", 0x4E, 16, {.foreground = 11, .background = 1}},
        {"cyan on green", 0x23, 16, {.foreground = 6, .background = 2}},
        {"blink bit not shown", 0x9F, 16, {.foreground = 15, .background = 4}},
        {"no colours: normal", 0x07, 0, {}},
        {"no colours: bright", 0x0F, 0, {.bold = true}},
        {"no colours: reverse", 0x70, 0, {.reverse = true}},
        {"no colours: bright on blue", 0x1F, 0, {.bold = true}},
        {"no colours: blank", 0x00, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellStyle got = machine::cell_style(c.attribute, c.colours);
        // Compared field by field, so a failure names the part of the style that is wrong.
        EXPECT_EQ(got.foreground, c.style.foreground);
        EXPECT_EQ(got.background, c.style.background);
        EXPECT_EQ(got.bold, c.style.bold);
        EXPECT_EQ(got.reverse, c.style.reverse);
    }
}

}  // namespace
