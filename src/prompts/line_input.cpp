#include "prompts/line_input.hpp"

namespace prompts {

// Stand-in until line input is built: every prompt is answered as if with Esc.
bool input_line(const char*, char* buffer) {
    buffer[0] = '\0';
    return false;
}

}  // namespace prompts
