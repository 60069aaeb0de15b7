// Gives the terminal back when the process dies of a signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
// a crash: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, or any other whose default ends it but
// SIGPIPE and SIGXFSZ, which the machine ignores; a child that has the terminal then is hung
// up, see child_groups), once the files being written are removed (unfinished_files; not
// after a crash; one that comes while a file is made and recorded waits until both are done),
// and for the time it is stopped (SIGTSTP). The handlers only write bytes prepared beforehand and
// set saved terminal modes, both safe inside a signal handler; a fatal one then dies of the
// same signal.
#pragma once
#include <signal.h>
#include <termios.h>

#include <string_view>

namespace machine::terminal_rescue {

// Installs the handlers: bytes go to output_fd, and tty_fd gets back modes (the shell's).
// Installed before ncurses starts, they also keep ncurses from putting in its own handlers for
// these signals.
void install(int output_fd, int tty_fd, const termios& modes);
// For a run without a terminal (headless): the same handlers for the signals that end the
// process, less the terminal's part: the files being written are removed, then the signal
// takes its course. Stops keep their default.
void install_without_terminal();
// Takes the handlers out again, the previous ones back.
void uninstall();
// Bytes that end full-screen mode (attributes off, cursor shown, keypad off, alternate screen
// left); written only while full-screen mode is on.
void set_screen_reset(std::string_view bytes);
// Bytes that start full-screen mode again (alternate screen, keypad mode) when the process is
// continued after a stop that gave the terminal back.
void set_screen_enter(std::string_view bytes);
// Whether the process was continued after a stop since the last call: the terminal's
// contents are then unknown.
bool take_continued();

// While one lives, a stop waits: for the steps that change the terminal's mode and the flags
// above together.
class StopsHeld {
public:
    StopsHeld();
    ~StopsHeld();
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

private:
    sigset_t before_;
};
void set_full_screen(bool on);
// Whether the program's terminal modes (raw, no echo) are on: a stop gives the shell its
// modes back and a continuation puts these (as they are when this is called) on again.
void set_program_modes(bool on);
// Bytes that must go out on every way out (the end sequence of a terminal mode the program
// turned on); empty for none.
void set_mode_end(std::string_view bytes);
// While the program's title is up: the bytes that give the terminal its own title back on
// every way out and for a stop, and those that put the program's up again when the process is
// continued after that stop (at most 1024 bytes each). Both empty when the title is not ours.
void set_title(std::string_view give_back, std::string_view again);

}  // namespace machine::terminal_rescue
