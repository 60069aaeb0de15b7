// The path prompts: a sub-directory or a typed path for either panel.
#pragma once

namespace prompts {

void enter_subdirectory(int key);
void open_panel_path(int key);

}  // namespace prompts
