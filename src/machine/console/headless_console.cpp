/*
 * Plays a key script in place of a keyboard: each key wait pulls script items, taking a snapshot
 * of the video cells for every screen item it meets, until an item gives a key or ends the run
 * with ProgramEnd. Snapshots are numbered from 1 in the order taken and go to the screen file, to
 * the caller's vector, or to both. close_screen belongs after the last key wait, since it gives up
 * the file.
 */
#include "machine/console/headless_console.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/console/child_process.hpp"
#include "machine/console/key_script.hpp"
#include "machine/dosdefs/cp437.hpp"
#include "machine/internal_error.hpp"

namespace machine {

Snapshot take_snapshot(const VideoState& video, int number) {
    Snapshot s;
    s.number = number;
    s.cursor_row = video.cursor_row;
    s.cursor_col = video.cursor_col;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        std::string row;
        std::vector<uint8_t> attrs;
        for (int c = 0; c < SCREEN_COLS; ++c) {
            // A glyph outside ASCII takes several bytes, so a column is no byte offset into row;
            // attrs has one entry per cell.
            append_utf8(row, cp437_to_unicode(video.at(r, c).code));
            attrs.push_back(video.at(r, c).attribute);
        }
        s.rows.push_back(std::move(row));
        s.attributes.push_back(std::move(attrs));
    }
    return s;
}

std::string format_snapshot(const Snapshot& s) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out = "screen " + std::to_string(s.number) + " cursor " +
                      std::to_string(s.cursor_row) + " " + std::to_string(s.cursor_col) + "\n";
    for (const std::string& row : s.rows) out += row + "\n";
    for (const auto& attrs : s.attributes) {
        for (uint8_t a : attrs) {
            // High digit first: attribute 0x1F comes out as 1F.
            out.push_back(HEX[a >> 4]);
            out.push_back(HEX[a & 15]);
        }
        out.push_back('\n');
    }
    return out;
}

HeadlessConsole::HeadlessConsole(std::istream& keys, HeadlessOutputs outputs)
    : keys_(keys), outputs_(std::move(outputs)) {}

// Each snapshot goes out to the file at once; only a caller that asks keeps it in memory.
void HeadlessConsole::take(const VideoState& video) {
    Snapshot snapshot = take_snapshot(video, ++taken_);
    if (outputs_.screen && !write_all(outputs_.screen.fd, format_snapshot(snapshot)))
        throw ProgramEnd{1, "cannot write the screen file " + outputs_.screen_name + ": " + std::strerror(errno)};
    // Moved from only here, after the file's text has been made from it.
    if (outputs_.kept) outputs_.kept->push_back(std::move(snapshot));
}

// A screen item gives no key, so the loop reads on; two in a row show the same screen under two
// numbers.
Keystroke HeadlessConsole::wait_key(const VideoState& video) {
    for (;;) {
        ScriptItem item = next_script_item(keys_);
        switch (item.kind) {
            case ScriptItem::Kind::Key: return item.key;
            case ScriptItem::Kind::Screen: take(video); break;
            case ScriptItem::Kind::End:
                throw ProgramEnd{3, "the key script ran out while the program waited for a key"};
            case ScriptItem::Kind::Error: throw ProgramEnd{2, "bad key script token " + item.error};
        }
    }
}

std::string HeadlessConsole::close_screen() {
    // release gives up ownership before the close, so the descriptor is not closed a second time
    // when outputs_ is destroyed.
    if (!outputs_.screen || ::close(outputs_.screen.release()) == 0) return {};
    return "cannot write the screen file " + outputs_.screen_name + ": " + std::strerror(errno);
}

void HeadlessConsole::write_output(std::string_view bytes) {
    if (outputs_.output) outputs_.output->append(bytes);
    else write_all(STDOUT_FILENO, bytes);
}

ChildResult HeadlessConsole::run_child(const ChildProgram& child) {
    return run_child_process(child, ChildSetup{true, -1});
}

}  // namespace machine
