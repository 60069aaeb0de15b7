// The headless console: keystrokes from a key script, snapshots of the screen to a file.
#pragma once
#include <cstdio>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "machine/console/console.hpp"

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

struct HeadlessConsole : Console {
    // keys: the script (not owned); screen_path: where snapshots go, empty for none;
    // output: where standard output goes (null: the process's standard output).
    HeadlessConsole(std::istream& keys, const std::string& screen_path, std::string* output);
    ~HeadlessConsole() override;

    Keystroke wait_key(const VideoState& video) override;
    void write_output(std::string_view bytes) override;
    // Children get /dev/null as standard input, so they never read the key script.
    ChildResult run_child(const ChildProgram& child) override;

    std::vector<Snapshot> snapshots;  // every snapshot taken, also kept in memory

private:
    std::istream& keys_;
    std::FILE* screen_ = nullptr;
    std::string* output_;
};

}  // namespace machine
