#include "machine/console/terminal_console.hpp"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "machine/internal_error.hpp"
#include "machine/console/key_decoder.hpp"
#include "machine/console/terminal_handover.hpp"
#include "machine/console/terminal_info.hpp"
#include "machine/console/terminal_output.hpp"
#include "machine/console/terminal_rescue.hpp"
#include "machine/console/terminal_title.hpp"

namespace machine {

namespace {

using Clock = std::chrono::steady_clock;

// While the program works, the screen goes out at most this often.
constexpr auto WORK_PUSH_INTERVAL = std::chrono::milliseconds(50);
// How long ncurses waits after ESC for the rest of a key's sequence: Esc answers at once.
constexpr int ESCAPE_DELAY_MS = 25;
// Reads that fail in a row before the terminal counts as gone.
constexpr int FAILED_READS_LIMIT = 100;
// The longest a key wait blocks: a resize whose signal came just before the wait began is
// seen after this at the latest.
constexpr int KEY_WAIT_MS = 500;
// The title shows the file read once one command has worked this long without a key wait,
// and changes at most this often.
constexpr auto LIGHT_AFTER = std::chrono::seconds(1);
constexpr auto LIGHT_INTERVAL = std::chrono::milliseconds(250);

constexpr uint8_t CTRL_C = 3;
constexpr uint32_t ESC = 0x1B;

bool terminal_gone() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

class TerminalConsole final : public Console {
public:
    TerminalConsole(const ProgramProfile& profile, int colours, bool utf8, bool title)
        : profile_(profile), terminal_colours_(colours), utf8_(utf8), title_wanted_(title) {
        if (const char* home = std::getenv("HOME")) home_ = home;
        termios modes{};
        if (::tcgetattr(STDIN_FILENO, &modes) == 0)
            terminal_rescue::install(STDOUT_FILENO, STDIN_FILENO, modes);
    }

    ~TerminalConsole() override {
        last_video_ = nullptr;
        shutdown();
    }

    Keystroke wait_key(const VideoState& video) override {
        if (mode_ == Mode::Ended) internal_error("a key was read after the terminal was given back");
        if (mode_ == Mode::Plain) enter();
        if (output_in_view_) {
            output_in_view_ = false;
            terminal_handover::show_under_output(video, utf8_);
        }
        int failed_reads = 0;
        for (;;) {
            follow_terminal_size();
            push(video, place_title_);
            wint_t value = 0;
            auto asked = Clock::now();
            int status = wget_wch(input_, &value);
            if (status == ERR) {
                if (terminal_gone()) throw ProgramEnd{1, "the terminal has gone away"};
                // The wait ran out with no key: not a failed read.
                if (Clock::now() - asked >= std::chrono::milliseconds(KEY_WAIT_MS / 2)) continue;
                if (++failed_reads > FAILED_READS_LIMIT) throw ProgramEnd{1, "the terminal has gone away"};
                continue;
            }
            failed_reads = 0;
            if (status == KEY_CODE_YES && value == KEY_RESIZE) {
                send_every_cell_at_next_push();
                continue;
            }
            if (status == KEY_CODE_YES && value == KEY_MOUSE) {
                skip_mouse_report([this] { return input_there(); });
                continue;
            }
            TerminalInput input = terminal_input(status, static_cast<uint32_t>(value));
            if (!input.key_code && input.value == ESC && escape_begins_more_input()) continue;
            auto key = keys_.decode(input);
            if (!key) continue;
            // Keys typed blind at the size message are dropped; Ctrl-C still ends the program.
            if (too_small_ && key->ascii != CTRL_C) continue;
            last_push_ = last_key_ = Clock::now();  // the work this key starts counts from now
            return *key;
        }
    }

    void write_output(std::string_view bytes) override {
        note_terminal_mode(bytes);
        std::fflush(stdout);
        terminal_handover::write_all(bytes);
        // The bytes may have moved the cursor, set attributes or written over cells.
        if (mode_ == Mode::FullScreen) send_every_cell_at_next_push();
    }

    void work_tick(const VideoState& video) override {
        if (mode_ != Mode::FullScreen) return;
        if (Clock::now() - last_push_ < WORK_PUSH_INTERVAL) return;
        push(video);
    }

    void place_changed(const Place& place) override {
        place_title_ = place_title(profile_.name, place, home_, utf8_);
    }

    bool wants_file_progress() override {
        if (!title_.shown || mode_ != Mode::FullScreen) return false;
        auto now = Clock::now();
        return now - last_key_ > LIGHT_AFTER && now - last_title_ >= LIGHT_INTERVAL;
    }

    void file_progress(const FileProgress& progress) override {
        put_title(progress_title(profile_.name, progress, utf8_));
    }

    void video_started() override {
        if (mode_ == Mode::Plain) enter();
    }

    // Full-screen mode comes back with the next key wait, once the child's output has been
    // seen; the whole screen is sent again then, since the child wrote over the terminal.
    ChildResult run_child(const ChildProgram& child) override {
        give_title_back();
        if (mode_ == Mode::FullScreen) {
            give_back_attributes();
            // Before ncurses leaves: a stop in between must not bring full-screen mode back.
            terminal_rescue::StopsHeld held;
            terminal_rescue::set_full_screen(false);
            terminal_rescue::set_program_modes(false);
            terminal_handover::leave_full_screen();
            mode_ = Mode::Suspended;
        }
        child_running_ = true;
        ChildResult result = terminal_handover::run_in_foreground(child);
        child_running_ = false;
        output_in_view_ = mode_ == Mode::Suspended;
        return result;
    }

    void shutdown() override {
        if (mode_ == Mode::Ended) return;
        if (mode_ == Mode::FullScreen && last_video_) push(*last_video_);
        if (mode_ == Mode::FullScreen) give_back_attributes();
        give_title_back();
        if (hp_mode_on_) {
            terminal_handover::write_all(profile_.mode_end);
            hp_mode_on_ = false;
        }
        {
            terminal_rescue::StopsHeld held;
            terminal_rescue::set_full_screen(false);
            terminal_rescue::set_program_modes(false);
            if (mode_ == Mode::FullScreen) endwin();
            if (mode_ == Mode::Suspended) reset_shell_mode();
        }
        if (input_) delwin(input_);
        input_ = nullptr;
        if (screen_) delscreen(screen_);
        screen_ = nullptr;
        std::fflush(stdout);
        terminal_rescue::uninstall();
        mode_ = Mode::Ended;
        last_video_ = nullptr;  // the machine's video state may go before the console
    }

    bool monochrome() const override { return terminal_colours_ < 8; }

private:
    enum class Mode { Plain, FullScreen, Suspended, Ended };

    void enter() {
        screen_ = newterm(nullptr, stdout, stdin);
        if (!screen_) internal_error("the terminal cannot be put in full-screen mode");
        set_term(screen_);
        raw();
        noecho();
        nonl();
        terminal_rescue::set_program_modes(true);
        // Keys are read through a pad: reading them never makes ncurses refresh a window, so
        // ncurses draws nothing and the screen goes out only as encode_update gives it.
        input_ = newpad(1, 1);
        if (!input_) internal_error("the terminal cannot be put in full-screen mode");
        intrflush(input_, FALSE);
        keypad(input_, TRUE);
        wtimeout(input_, KEY_WAIT_MS);
        set_escdelay(ESCAPE_DELAY_MS);
        read_terminal_caps(STDOUT_FILENO, caps_);
        if (title_wanted_) title_.sequences = title_sequences(caps_);
        make_screen_look(caps_, utf8_, look_);
        keys_ = KeyDecoder::for_current_terminal();
        terminal_rescue::set_screen_reset(caps_.sgr0 + caps_.cnorm + caps_.rmkx + caps_.rmcup);
        terminal_rescue::set_screen_enter(caps_.smcup + caps_.smkx);
        terminal_rescue::set_full_screen(true);
        // What ncurses sends to start full-screen mode (the alternate screen, keypad mode, a
        // clear) goes out now, before any cell.
        doupdate();
        mode_ = Mode::FullScreen;
        send_every_cell_at_next_push();
        // The first screen goes out when the program waits for a key, or once the program has
        // worked for a while: not the blank screen its first calls leave.
        last_push_ = Clock::now();
    }

    // Shows the video state, and title as the terminal's title when it is not already: only
    // what changed goes out, in one write.
    void push(const VideoState& video, const std::string& title = {}) {
        last_video_ = &video;
        if (mode_ == Mode::Suspended && !child_running_) resume();
        if (mode_ != Mode::FullScreen) return;
        // Continued after a stop: the shell had the terminal meanwhile.
        if (terminal_rescue::take_continued()) send_every_cell_at_next_push();
        // A new title and the rescue's bytes for it change together, before a stop can come.
        std::optional<terminal_rescue::StopsHeld> held;
        std::string out;
        bool new_title = title_changes(title);
        if (new_title) {
            held.emplace();
            out = show_title(title_, title);
        }
        int rows = 0, cols = 0;
        getmaxyx(stdscr, rows, cols);
        if (rows < SCREEN_ROWS || cols < SCREEN_COLS) {
            out += size_message(rows, cols);
            terminal_handover::write_all(out);
        } else {
            if (too_small_) {
                too_small_ = false;
                send_every_cell_at_next_push();
            }
            std::string mend;
            if (video.whole_blanks != whole_blanks_seen_) {
                // The program blanked the whole screen (a repaint): whatever else wrote to the
                // terminal meanwhile is painted over, and what it may have set that changes how
                // cells land or look (a scroll region, another character set, keypad mode) is
                // set back first. Not before the first screen: nothing else has written yet.
                whole_blanks_seen_ = video.whole_blanks;
                if (screen_sent_)
                    mend = fill_capability(caps_.csr, 0, rows - 1) + caps_.enacs + caps_.rmacs + caps_.smkx;
                send_every_cell_at_next_push();
            }
            ScreenFrame frame{video.cells, video.cursor_row, video.cursor_col, rows, cols};
            terminal_handover::write_all(out + mend + encode_update(caps_, look_, shown_, frame));
            screen_sent_ = true;
        }
        if (new_title) title_sent();
        last_push_ = Clock::now();
    }

    void resume() {
        // The first update after endwin puts the terminal back in full-screen mode; ncurses
        // sends that (and a clear) itself.
        terminal_rescue::StopsHeld held;
        doupdate();
        mode_ = Mode::FullScreen;
        terminal_rescue::set_program_modes(true);
        terminal_rescue::set_full_screen(true);
        send_every_cell_at_next_push();
    }

    // The terminal's size as the kernel has it now, in case ncurses has not seen the signal
    // of a resize yet (one that came between its check and its read).
    void follow_terminal_size() {
        if (mode_ != Mode::FullScreen) return;
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
        int rows = 0, cols = 0;
        getmaxyx(stdscr, rows, cols);
        if (rows == size.ws_row && cols == size.ws_col) return;
        resize_term(size.ws_row, size.ws_col);
        send_every_cell_at_next_push();
    }

    // The next input ncurses already holds (it came in the same burst, or within its escape
    // delay), without waiting; nothing when there is none.
    std::optional<TerminalInput> input_there() {
        wtimeout(input_, 0);
        wint_t value = 0;
        int status = wget_wch(input_, &value);
        wtimeout(input_, KEY_WAIT_MS);
        if (status == ERR) return std::nullopt;
        return terminal_input(status, static_cast<uint32_t>(value));
    }

    // Whether the Esc just read came with more (see escape_begins_more).
    bool escape_begins_more_input() {
        return escape_begins_more([this] { return input_there(); },
                                  [](TerminalInput input) {
                                      if (input.key_code) ungetch(static_cast<int>(input.value));
                                      else unget_wch(static_cast<wchar_t>(input.value));
                                  });
    }

    // The next push clears the terminal and sends every cell: what it shows is not known.
    void send_every_cell_at_next_push() {
        shown_.forget();
        message_rows_ = message_cols_ = -1;
    }

    // Before ncurses leaves full-screen mode: the terminal's own attributes and a visible
    // cursor, which ncurses does not know to restore since it drew nothing.
    void give_back_attributes() {
        std::string bytes;
        if (!shown_.known || shown_.pen != Pen{}) bytes += caps_.sgr0;
        if (shown_.cursor_shown != 1) bytes += caps_.cnorm;
        terminal_handover::write_all(bytes);
        send_every_cell_at_next_push();
    }

    // The bytes of the message for a terminal too small, unless it shows already.
    std::string size_message(int rows, int cols) {
        too_small_ = true;
        if (rows == message_rows_ && cols == message_cols_) return {};
        send_every_cell_at_next_push();
        message_rows_ = rows;
        message_cols_ = cols;
        std::string bytes = caps_.sgr0 + caps_.civis + caps_.clear;
        const std::string lines[] = {
            profile_.title + " needs a terminal of at least 80 x 25.",
            "This one is " + std::to_string(cols) + " x " + std::to_string(rows) + ".",
            "Make it larger, or press Ctrl-C to quit.",
        };
        int top = rows > 3 ? (rows - 3) / 2 : 0;
        for (int i = 0; i < 3 && top + i < rows; ++i) {
            int length = static_cast<int>(lines[i].size());
            int left = cols > length ? (cols - length) / 2 : 0;
            // Short of the bottom-right cell, which would scroll a terminal that wraps at once.
            int room = std::max(0, std::min(length, cols - left - (top + i == rows - 1 ? 1 : 0)));
            bytes += fill_capability(caps_.cup, top + i, left);
            bytes.append(lines[i], 0, static_cast<size_t>(room));
        }
        return bytes;
    }

    // Makes text the terminal's title now, when it is not already. A stop waits meanwhile, so
    // that it finds the terminal and the rescue in step.
    void put_title(const std::string& text) {
        if (!title_changes(text)) return;
        terminal_rescue::StopsHeld held;
        terminal_handover::write_all(show_title(title_, text));
        title_sent();
    }

    bool title_changes(const std::string& text) const {
        return !title_.sequences.start.empty() && !text.empty() && !(title_.shown && title_.text == text);
    }

    // A new title has gone out: the rescue learns how to give the terminal's own back and to
    // put this one up again after a stop.
    void title_sent() {
        terminal_rescue::set_title(title_.sequences.restore, title_again(title_));
        last_title_ = Clock::now();
    }

    // The terminal's own title back (for a child, at the end).
    void give_title_back() {
        terminal_rescue::StopsHeld held;
        std::string bytes = give_back_title(title_);
        terminal_rescue::set_title({}, {});
        terminal_handover::write_all(bytes);
    }

    // Follows the profile's terminal mode (the HP terminal's, with /H) through what the
    // program writes; once its start has gone out, its end goes out however the run ends.
    void note_terminal_mode(std::string_view bytes) {
        const std::string& mode_start = profile_.mode_start;
        const std::string& mode_end = profile_.mode_end;
        if (mode_start.empty()) return;
        std::string seen = mode_tail_ + std::string(bytes);
        size_t start = seen.rfind(mode_start), end = mode_end.empty() ? std::string::npos : seen.rfind(mode_end);
        if (start != std::string::npos || end != std::string::npos) {
            hp_mode_on_ = start != std::string::npos && (end == std::string::npos || start > end);
            terminal_rescue::set_mode_end(hp_mode_on_ ? std::string_view(mode_end) : std::string_view());
        }
        size_t keep = std::max(mode_start.size(), mode_end.size()) - 1;
        mode_tail_ = seen.size() > keep ? seen.substr(seen.size() - keep) : seen;
    }

    Mode mode_ = Mode::Plain;
    ProgramProfile profile_;
    SCREEN* screen_ = nullptr;
    WINDOW* input_ = nullptr;  // the pad keys are read through
    int terminal_colours_;     // what terminfo says, before full-screen mode
    TerminalCaps caps_;
    ScreenLook look_;
    TerminalScreen shown_;  // what the terminal shows, as far as it is known
    KeyDecoder keys_;
    uint32_t whole_blanks_seen_ = 0;
    bool screen_sent_ = false;  // a screen has gone out: a repaint after it mends the modes
    bool too_small_ = false;
    int message_rows_ = -1, message_cols_ = -1;
    bool utf8_;
    bool child_running_ = false;
    bool output_in_view_ = false;  // a child's output stays in view until the next key
    bool hp_mode_on_ = false;
    std::string mode_tail_;
    const VideoState* last_video_ = nullptr;
    Clock::time_point last_push_{};
    bool title_wanted_;      // --title on
    std::string home_;       // shown as ~ in the title
    TerminalTitle title_;
    std::string place_title_;  // what the title says at a key wait
    Clock::time_point last_key_ = Clock::now();
    Clock::time_point last_title_{};
};

}  // namespace

std::unique_ptr<Console> make_terminal_console(const ProgramProfile& profile, bool title, std::string& error) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        error = "standard input and output must be a terminal (for a run without one, give the keys with --keys)";
        return nullptr;
    }
    std::setlocale(LC_CTYPE, "");
    bool utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
    TerminalInfo info = probe_terminal(STDOUT_FILENO);
    if (!info.known) {
        error = info.error;
        return nullptr;
    }
    return std::make_unique<TerminalConsole>(profile, info.colours, utf8, title);
}

}  // namespace machine
