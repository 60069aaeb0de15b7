// Running programs (eXecute, Shell, Edit) and the small services the main loop uses around
// them: a listing back from the help page, the DOS current directory, the /H sequences.
#pragma once

namespace viewrun {

enum class ShellForm { Plain, Editor, Batch };

// The current entry, a COM or EXE file, with a typed command line; a BAT file goes to the
// command interpreter.
void execute_entry();
// The command interpreter COMSPEC names: plain (an interactive shell), editor (the editor
// command on the current entry) or batch (the current entry with a typed command line).
void run_shell();
void run_shell(ShellForm form, const char* editor_command = nullptr);
// The editor given with /E on the current entry.
void edit_entry();

// The listing of window w back in place of the help page that hid it; false when it showed none.
bool restore_listing(int w);
// The panel's directory (or the path given) becomes the DOS current drive and directory.
void select_panel_directory(int w, const char* path = nullptr);
void send_terminal_start();
void send_terminal_end();

}  // namespace viewrun
