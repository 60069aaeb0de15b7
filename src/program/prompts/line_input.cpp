#include "program/prompts/line_input.hpp"

#include "program/screen/key_codes.hpp"
#include "program/screen/window.hpp"

namespace prompts {

using namespace screen;

namespace {

constexpr int FIRST_TYPED = 32;   // space
constexpr int LAST_TYPED = 127;   // DEL is a character like any other

// Blanks the message window and writes the prompt on its second line, from column 1.
void start_line(const char* prompt) {
    scroll_window(WINDOW_MESSAGE, 0, true);
    set_window_cursor(WINDOW_MESSAGE, 1, 1);
    write_text(WINDOW_MESSAGE, prompt);
}

}  // namespace

bool input_line(const char* prompt, char* buffer) {
    save_cursor();
    for (;;) {
        start_line(prompt);
        int length = 0;
        // One more character than the longest line drops it all and starts over.
        while (length <= MAX_INPUT_LENGTH) {
            int key = read_key();
            if (key == KEY_BACKSPACE) {
                if (length > 0) {
                    --length;
                    back_space(WINDOW_MESSAGE);
                }
            } else if (key == KEY_ENTER) {
                buffer[length] = '\0';
                return true;
            } else if (key == KEY_ESCAPE) {
                buffer[0] = '\0';
                restore_cursor();
                return false;
            } else if (key >= FIRST_TYPED && key <= LAST_TYPED) {
                buffer[length++] = static_cast<char>(key);
                write_char(WINDOW_MESSAGE, key);
            }
        }
    }
}

}  // namespace prompts
