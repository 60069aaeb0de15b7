#include "prompts/messages.hpp"

namespace prompts {

// Stand-in until the message line is built.
void show_message(const char*) {}
void message_and_wait(const char*) {}
bool ask_yes_no(const char*) { return false; }

}  // namespace prompts
