#include "program/help/help_page.hpp"

#include "program/core/panel.hpp"
#include "program/panels/panel_info.hpp"
#include "program/panels/selection.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"
#include "program/viewrun/program_launch.hpp"

namespace help {

using core::CONTENT_HELP;
using core::CONTENT_LIST;
using core::CONTENT_NOTICE;
using core::Panel;

const char* const MAKER_LINE = "Duodir - free software, MIT licence";

const char* const HELP_PAGE[HELP_LINES] = {
    " F1   Help/Dir flip left window",
    " F2   Help/Dir flip right window",
    " F3   Display sub directory on left",
    " F4   Display sub directory on right",
    " F5   Prompt for new path for left",
    " F6   Prompt for new path for right",
    " F7   Sort current window by name",
    " F8   Sort current window by ext",
    " F9   Mark/Unmark current entry",
    " F10  Make a new directory",
    "           Shift Commands",
    "SF3   Hide          SF4  Unhide",
    "SF5   Protect       SF6  Unprotect",
    "SF7   Sort by size  SF8  Sort by date",
    " Use cursor keys to move the cursor",
    " Cursor left/right switch windows",
    " Use tab back-tab or space to select",
    "   the desired command.",
    " <CR> Execute selected command",
};

const char* const NOTICE_NAME = "               Duodir";
const char* const NOTICE_LINES[2] = {
    " Free software under the MIT licence",
    "    See README.md for the details",
};
const char* const NOTICE_HINT = "       Press <F2> for help";

namespace {

// Redraws panel w's listing at its kept entry and row, drawing into window w.
void redraw_listing(int w) {
    Panel& p = core::panel(w);
    int remembered = core::current_panel();
    core::set_current_panel(w);
    p.content = CONTENT_LIST;
    panels::draw_page(p.entries, p.current.as_signed(), p.pointer_row.as_signed());
    core::set_current_panel(remembered);
}

// The current panel's listing, path title and status lines, as the repaint draws them.
void draw_listing_window() {
    int w = core::current_panel();
    Panel& p = core::current();
    p.content = CONTENT_LIST;
    // The path title goes first: a title of two rows moves the list area down a row, and the
    // page must be drawn into the list area as it then stands.
    const char* path = core::panel_path(p);
    platform::StackFrame title(core::PATH_BUFFER_SIZE);
    platform::string_copy_range(title.text(), path, 0, platform::string_length(path) - 2);
    p.last_row = static_cast<uint16_t>(screen::draw_title(w, title.text(), screen::ATTR_REVERSE));
    panels::draw_page(p.entries, p.current.as_signed(), p.pointer_row.as_signed());
    panels::refresh_panel_info();
}

void show_help_page(int w) {
    screen::scroll_up(w, 0);
    for (int row = 1; row <= HELP_LINES; ++row) help_line(w, row, HELP_PAGE[row - 1]);
    core::panel(w).content = CONTENT_HELP;
    if (w == core::current_panel()) core::set_current_panel(core::other_panel());
}

}  // namespace

void help_line(int w, int row, const char* text) {
    screen::set_window_cursor(w, row, 0);
    screen::write_text(w, text, screen::ATTR_BRIGHT);
}

void show_notice() {
    help_line(screen::WINDOW_RIGHT, NOTICE_NAME_ROW, NOTICE_NAME);
    help_line(screen::WINDOW_RIGHT, NOTICE_NAME_ROW + 1, NOTICE_LINES[0]);
    help_line(screen::WINDOW_RIGHT, NOTICE_NAME_ROW + 2, NOTICE_LINES[1]);
    help_line(screen::WINDOW_RIGHT, NOTICE_HINT_ROW, NOTICE_HINT);
}

void show_help(int w) {
    if (w == core::current_panel()) {
        int o = core::other_panel();
        Panel& other = core::panel(o);
        if (other.content == CONTENT_HELP) {
            // The other window turns back to its listing and becomes current; with no listing
            // behind its help page nothing changes, so one listing always stays in view.
            if (other.entries == 0) return;
            core::set_current_panel(o);
            redraw_listing(o);
        } else if (other.content == CONTENT_NOTICE) {
            w = o;  // the help page replaces the notice; the current window keeps its listing
        }
    }
    Panel& p = core::panel(w);
    if (p.content == CONTENT_HELP) {
        if (p.entries != 0) redraw_listing(w);
        return;
    }
    show_help_page(w);
}

void repaint_screen() {
    if (core::hp_terminal()) viewrun::send_terminal_start();
    rebuild_screen();
}

void rebuild_screen() {
    int remembered = core::current_panel();
    screen::blank_window(screen::WINDOW_FULL);
    screen::define_main_windows();

    core::set_current_panel(1);
    if (core::panel(1).entries == 0) {
        core::panel(1).content = CONTENT_NOTICE;
        show_help(1);
    } else {
        draw_listing_window();
    }

    core::set_current_panel(2);
    Panel& right = core::panel(2);
    if (right.entries == 0) {
        draw_notice_titles();
        right.content = CONTENT_NOTICE;
        show_help(2);
    } else if (right.content == CONTENT_NOTICE) {
        draw_notice_titles();
        show_notice();
    } else {
        draw_listing_window();
    }
    core::set_current_panel(remembered);
}

void draw_notice_titles() {
    core::panel(2).last_row = static_cast<uint16_t>(
        screen::draw_title(screen::WINDOW_RIGHT, core::title_text(), screen::ATTR_REVERSE));
    screen::draw_title(screen::WINDOW_RIGHT, MAKER_LINE, screen::ATTR_REVERSE, 22);
}

}  // namespace help
