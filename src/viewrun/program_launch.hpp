// Running programs (eXecute, Shell, Edit) and the small services the main loop uses around
// them: a listing back from the help page, the DOS current directory, the /H sequences.
#pragma once

namespace viewrun {

void execute_entry();
void run_shell();
void edit_entry();

void restore_listing(int w);
// The panel's directory (or the path given) becomes the DOS current drive and directory.
void select_panel_directory(int w, const char* path = nullptr);
void send_terminal_start();
void send_terminal_end();

}  // namespace viewrun
