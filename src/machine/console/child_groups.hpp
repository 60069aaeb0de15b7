// The process groups of a child that has the terminal (Shell, an editor, a program run) and of
// the job it runs in the foreground, as the program's stops and ends must treat them: stopped
// with the program so that they leave the user's shell alone, given the terminal back once the
// program is in the foreground again, hung up when it dies. The functions but set_child_group
// are safe in a signal handler; only groups the child gave the terminal to, or the child's own,
// are ever signalled.
#pragma once
#include <sys/types.h>

namespace machine::child_groups {

// The terminal the groups share (the program's).
void set_terminal(int tty_fd);
// The child's process group while it runs (0 when none); held groups are forgotten.
void set_child_group(pid_t group);
// A child without the terminal (a headless run's), which stays in the program's own group:
// only it is hung up when the program dies (0 when none).
void set_lone_child(pid_t child);
// The program stops: the child and its foreground job are stopped (the child first, so that a
// shell there does not see its job stop and take the terminal). Once held, a second stop
// changes nothing.
void hold();
// Whether groups are held, waiting for the program to be in the foreground again.
bool held();
// When the program's group is the terminal's foreground: the terminal to the job that had it
// (else the child), the job on again first, then the child, each told to draw its screen
// again (SIGWINCH). Nothing otherwise.
void resume_if_foreground();
// The program dies: the terminal back to its group when a group of the child had it (as when
// the child ends, so the shell that started the program takes it back as usual), and that
// group, a held job and the child hung up, as a closed terminal would; a lone child is hung
// up by itself.
void hang_up();

}  // namespace machine::child_groups
