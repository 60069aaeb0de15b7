/*
 * Draws the right window's two titles through the screen module and records the outcome in its
 * panel.
 */
#include "help/help_page.hpp"

#include "core/panel.hpp"
#include "screen/frames.hpp"
#include "screen/window.hpp"

namespace help {

const char* const MAKER_LINE = "Duodir - free software, MIT licence";

void help_line(int, int, const char*) {}
void show_notice() {}
void show_help(int) {}
void repaint_screen() {}

void draw_notice_titles() {
    // Only the first title's return value is kept, as panel 2's last_row.
    core::panel(2).last_row = static_cast<uint16_t>(
        screen::draw_title(screen::WINDOW_RIGHT, core::title_text(), screen::ATTR_REVERSE));
    screen::draw_title(screen::WINDOW_RIGHT, MAKER_LINE, screen::ATTR_REVERSE, 22);
}

}  // namespace help
