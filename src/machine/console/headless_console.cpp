#include "machine/console/headless_console.hpp"

#include <unistd.h>

#include "machine/console/child_process.hpp"
#include "machine/hostfs/cp437.hpp"
#include "machine/internal_error.hpp"
#include "machine/console/key_script.hpp"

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
            out.push_back(HEX[a >> 4]);
            out.push_back(HEX[a & 15]);
        }
        out.push_back('\n');
    }
    return out;
}

HeadlessConsole::HeadlessConsole(std::istream& keys, const std::string& screen_path,
                                 std::string* output)
    : keys_(keys), output_(output) {
    if (!screen_path.empty()) {
        screen_ = std::fopen(screen_path.c_str(), "we");  // not inherited by child programs
        if (!screen_) internal_error("cannot write the screen file " + screen_path);
    }
}

HeadlessConsole::~HeadlessConsole() {
    if (screen_) std::fclose(screen_);
}

Keystroke HeadlessConsole::wait_key(const VideoState& video) {
    for (;;) {
        ScriptItem item = next_script_item(keys_);
        switch (item.kind) {
            case ScriptItem::Kind::Key: return item.key;
            case ScriptItem::Kind::Screen: {
                snapshots.push_back(take_snapshot(video, static_cast<int>(snapshots.size()) + 1));
                if (screen_) {
                    std::string text = format_snapshot(snapshots.back());
                    std::fwrite(text.data(), 1, text.size(), screen_);
                    std::fflush(screen_);
                }
                break;
            }
            case ScriptItem::Kind::End:
                throw ProgramEnd{3, "duodir: the key script ran out while the program waited for a key"};
            case ScriptItem::Kind::Error:
                throw ProgramEnd{2, "duodir: bad key script token " + item.error};
        }
    }
}

void HeadlessConsole::write_output(std::string_view bytes) {
    if (output_) {
        output_->append(bytes);
        return;
    }
    while (!bytes.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

ChildResult HeadlessConsole::run_child(const ChildProgram& child) {
    return run_child_process(child, ChildSetup{true, -1});
}

}  // namespace machine
