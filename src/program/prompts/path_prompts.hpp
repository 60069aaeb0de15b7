// The path prompts: a sub-directory or a typed path for either panel.
#pragma once

namespace prompts {

// F3 (left) or F4 (right): opens the current entry, when it is a directory, in that panel.
void enter_subdirectory(int key);
// F5 (left) or any other key (right): asks for a new path; in path mode (a path given) reads
// that path again, drawn from index and row when they are given (non-zero index).
void open_panel_path(int key, const char* path = nullptr, int index = 0, int row = 0);

}  // namespace prompts
