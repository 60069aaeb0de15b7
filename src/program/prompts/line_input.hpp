// Line input: one typed line on the message line, Backspace the only editing key.
#pragma once

namespace prompts {

// The longest line input_line returns; one more character starts the line over.
constexpr int MAX_INPUT_LENGTH = 65;

// Shows prompt and reads a line into buffer (at least 66 bytes): true on Enter with the typed
// text, false on Esc with the empty string.
bool input_line(const char* prompt, char* buffer);

}  // namespace prompts
