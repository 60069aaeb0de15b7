// What a console does for the machine: show the video cells, give keystrokes, carry the
// program's standard output, hand the terminal to child programs and back, and hear where the
// program is and what the kernel reads, to show around the screen if it can.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/bios/video_state.hpp"
#include "machine/unique_fd.hpp"

namespace machine {

struct Keystroke {
    uint8_t ascii = 0;  // 0 for an extended key
    uint8_t scan = 0;
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// A host program that a load and execute runs: started with an argument vector, never through
// a host shell, with the host's own environment.
struct ChildProgram {
    std::vector<std::string> argv;  // argv[0] is the host path run; empty: nothing is run
    // Its working directory, entered by this descriptor (fchdir), never by a path that a link
    // swapped in since could lead elsewhere; none: this process's own.
    UniqueFd directory;
    // Started by the command interpreter: a program that cannot be started is reported on the
    // child's standard error and ends it with status 1; the start itself succeeds.
    bool interpreted = false;
    // With no argv: the line written on the child's standard error instead of running anything
    // (the child ends with status 1; the start itself succeeds).
    std::string refusal;
};

struct ChildResult {
    int start_error = 0;  // errno when the program could not be started, else 0
    int wait_status = 0;  // as waitpid gives it
};

// Where the program is, for a console that names it around the screen (a terminal's title).
struct Place {
    std::string host_directory;  // the host path of the DOS current directory; empty on an image
    std::string dos_directory;   // on an image drive: the DOS path (A:\DOCS), in UTF-8
    std::string image;           // ... and the image file's host path
    friend bool operator==(const Place&, const Place&) = default;
};

// A file the kernel is reading for the program, and how far it has got.
struct FileProgress {
    std::string name;  // its host name, or on an image drive its DOS name, in UTF-8
    uint64_t position = 0;
    uint64_t size = 0;
};

struct Console {
    virtual ~Console() = default;
    // The program waits for a key: show the screen as it stands, then give the next keystroke.
    // A console that has no more keys ends the run (ProgramEnd with status 3).
    virtual Keystroke wait_key(const VideoState& video) = 0;
    // Bytes the program writes to standard output (INT 21h functions 02h and 09h).
    virtual void write_output(std::string_view bytes) = 0;
    // The program is busy: a console may show the screen, at most every so often.
    virtual void work_tick(const VideoState&) {}
    // At a key wait, when it has changed since the last: where the program is now.
    virtual void place_changed(const Place&) {}
    // Asked as the kernel reads a file for the program, so cheap: whether the console would
    // show that file's progress now; if so the kernel tells it with file_progress.
    virtual bool wants_file_progress() { return false; }
    virtual void file_progress(const FileProgress&) {}
    // The program's first use of the video BIOS.
    virtual void video_started() {}
    // Runs a child program to its end in the foreground: the console hands it the terminal
    // and takes it back; what the child left on the terminal stays in view until the next key.
    virtual ChildResult run_child(const ChildProgram& child) = 0;
    // The run ends, however it ends: give the terminal back.
    virtual void shutdown() {}
    // Whether the console's display is monochrome (INT 11h), when not set on the command line.
    virtual bool monochrome() const { return false; }
};

}  // namespace machine
