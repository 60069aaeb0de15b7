// The message line: a status line, a notice that waits for a key, a yes/no question.
#pragma once

namespace prompts {

void show_message(const char* text);
void message_and_wait(const char* text);
bool ask_yes_no(const char* question);

}  // namespace prompts
