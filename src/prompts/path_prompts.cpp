#include "prompts/path_prompts.hpp"

namespace prompts {

// Sub-directories and typed paths come with line input; until then F3 to F6 do nothing.
void enter_subdirectory(int) {}
void open_panel_path(int, const char*, int, int) {}

}  // namespace prompts
