#include "machine/console/terminal_handover.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "machine/console/child_process.hpp"
#include "machine/console/terminal_rescue.hpp"
#include "machine/dosdefs/cp437.hpp"

namespace machine::terminal_handover {

namespace {

void wait_for_input() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace

void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;  // a signal (a resize, a stop) came first
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void leave_full_screen() {
    def_prog_mode();
    endwin();
    std::fflush(stdout);
}

ChildResult run_in_foreground(const ChildProgram& child) {
    return run_child_process(child, ChildSetup{false, STDIN_FILENO});
}

std::string rows_under_output(const VideoState& video, bool utf8) {
    std::string out;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        int end = SCREEN_COLS;
        while (end > 0 && (video.at(r, end - 1).code == ' ' || video.at(r, end - 1).code == 0)) --end;
        if (end == 0) continue;
        out += "\r\n";
        for (int c = 0; c < end; ++c) {
            uint8_t code = video.at(r, c).code;
            if (utf8) append_utf8(out, cp437_to_unicode(code));
            else out.push_back(cp437_to_ascii(code));
        }
    }
    return out;
}

void show_under_output(const VideoState& video, bool utf8) {
    // The program's modes (raw, no echo) for the key, without a screen update yet: that would
    // clear what the child left.
    reset_prog_mode();
    terminal_rescue::set_program_modes(true);
    write_all(rows_under_output(video, utf8));
    wait_for_input();
    // The normal screen's cursor to a fresh line, so that the next child's output, or the
    // user's shell after the program, starts below the key prompt instead of over it.
    write_all("\r\n");
}

}  // namespace machine::terminal_handover
