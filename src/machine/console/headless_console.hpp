// The headless console: keystrokes from a key script, snapshots of the screen to a file.
#pragma once
#include <istream>
#include <string>
#include <vector>

#include "machine/console/console.hpp"
#include "machine/unique_fd.hpp"

namespace machine {

// One snapshot: the text of each row (UTF-8) and the attribute of each cell.
struct Snapshot {
    int number = 0;
    int cursor_row = 0, cursor_col = 0;
    std::vector<std::string> rows;        // 25 rows of 80 glyphs
    std::vector<std::vector<uint8_t>> attributes;  // 25 rows of 80 attributes
};

// The text form of a snapshot as the --screen file holds it.
std::string format_snapshot(const Snapshot& s);
Snapshot take_snapshot(const VideoState& video, int number);

// Where a headless run's screens and standard output go.
struct HeadlessOutputs {
    UniqueFd screen;                        // the snapshot file, opened by the host; none: not written
    std::string screen_name;                // its name, for the message when a write fails
    std::vector<Snapshot>* kept = nullptr;  // where snapshots are also kept (tests); null: nowhere
    std::string* output = nullptr;          // standard output; null: the process's own
};

struct HeadlessConsole : Console {
    // keys: the script (not owned).
    HeadlessConsole(std::istream& keys, HeadlessOutputs outputs);

    Keystroke wait_key(const VideoState& video) override;
    void write_output(std::string_view bytes) override;
    // Children get /dev/null as standard input, so they never read the key script.
    ChildResult run_child(const ChildProgram& child) override;
    // Closes the snapshot file at the end of the run: empty, or what failed.
    std::string close_screen();

private:
    void take(const VideoState& video);

    std::istream& keys_;
    HeadlessOutputs outputs_;
    int taken_ = 0;
};

}  // namespace machine
