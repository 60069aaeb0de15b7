// What a console does for the machine: show the video cells, give keystrokes, carry the
// program's standard output, and hand the terminal to child programs and back.
#pragma once
#include <cstdint>
#include <string_view>

#include "machine/bios/video_state.hpp"

namespace machine {

struct Keystroke {
    uint8_t ascii = 0;  // 0 for an extended key
    uint8_t scan = 0;
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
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
    // The program's first use of the video BIOS.
    virtual void video_started() {}
    // Around a child program: give the terminal away and take it back.
    virtual void child_begin() {}
    virtual void child_end() {}
    // The run ends, however it ends: give the terminal back.
    virtual void shutdown() {}
    // Whether the console's display is monochrome (INT 11h), when not set on the command line.
    virtual bool monochrome() const { return false; }
    // Whether children get /dev/null as standard input.
    virtual bool headless() const { return true; }
};

}  // namespace machine
