// The message line on the bottom row (window 3, row 1, from column 1): a status line, a notice
// that waits for a key, a yes/no question. Each blanks both rows of the window first, so the
// command menu is gone until it is drawn again.
#pragma once

namespace prompts {

// What message_and_wait puts after the caller's text, and the buffer the line is built in.
constexpr const char* PRESS_ANY_KEY = "  Press any key to continue  ";
constexpr int MESSAGE_LINE_SIZE = 160;

// Shows text and returns at once; the hardware cursor stays after the text.
void show_message(const char* text);
// Shows text and the any-key prompt, waits for one key; the hardware cursor is put back.
void message_and_wait(const char* text);
// Shows question and reads one key: true for Y or y only; the hardware cursor is put back.
bool ask_yes_no(const char* question);

}  // namespace prompts
