#include "program/prompts/messages.hpp"

#include <string_view>

#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/screen/window.hpp"

namespace prompts {

using namespace platform;
using screen::WINDOW_MESSAGE;

namespace {

constexpr int KEY_Y = 'Y';
constexpr int KEY_LOWER_Y = 'y';

// Blanks window 3 and puts its cursor at row 1, column 1, where every message starts.
void start_message_line() {
    screen::scroll_up(WINDOW_MESSAGE, 0);
    screen::set_window_cursor(WINDOW_MESSAGE, 1, 1);
}

}  // namespace

void show_message(const char* text) {
    start_message_line();
    screen::write_text(WINDOW_MESSAGE, text);
}

void message_and_wait(const char* text) {
    screen::save_cursor();
    start_message_line();
    StackFrame frame(MESSAGE_LINE_SIZE);
    char* line = frame.text();
    // A text too long for the buffer would be cut by the window long before its end anyway.
    constexpr int room = MESSAGE_LINE_SIZE - 1 - static_cast<int>(std::string_view(PRESS_ANY_KEY).size());
    int length = string_length(text);
    string_copy_range(line, text, 0, (length < room ? length : room) - 1);
    string_append(line, PRESS_ANY_KEY);
    screen::write_text(WINDOW_MESSAGE, line);
    screen::read_key();
    screen::restore_cursor();
}

bool ask_yes_no(const char* question) {
    screen::save_cursor();
    start_message_line();
    screen::write_text(WINDOW_MESSAGE, question);
    int key = screen::read_key();
    screen::restore_cursor();
    return key == KEY_Y || key == KEY_LOWER_Y;
}

}  // namespace prompts
