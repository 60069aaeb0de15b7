#include "machine/console/terminal_title.hpp"

#include <algorithm>
#include <cstdint>

#include "machine/escaped_text.hpp"

namespace machine {

namespace {

// The most bytes a name takes in the title, escaped: a longer one loses its start.
constexpr size_t NAME_MOST = 300;
// Terminfo strings longer than this together are no title sequences to trust.
constexpr size_t SEQUENCES_MOST = 200;

// The xterm title: OSC 0 (icon name and window title) ended by BEL, and the title stack's push
// and pop of both.
constexpr std::string_view XTERM_TITLE_START = "\x1b]0;";
constexpr std::string_view XTERM_TITLE_END = "\a";
constexpr std::string_view XTERM_TITLE_SAVE = "\x1b[22;0t";
constexpr std::string_view XTERM_TITLE_RESTORE = "\x1b[23;0t";

// A name as the title may hold it: no control character, and on a terminal that is not UTF-8
// no byte beyond ASCII (it could read one as an 8-bit control, such as the string terminator).
std::string safe_name(std::string_view name, bool utf8) {
    std::string escaped = escaped_text(name);
    std::string out;
    if (utf8) {
        out = std::move(escaped);
    } else {
        static constexpr char HEX[] = "0123456789abcdef";
        for (char c : escaped) {
            auto byte = static_cast<uint8_t>(c);
            if (byte < 0x80) {
                out.push_back(c);
                continue;
            }
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
    if (out.size() <= NAME_MOST) return out;
    // The end names the most: the start goes, at a slash where there is one, else at the
    // start of a character.
    size_t cut = out.size() - NAME_MOST;
    if (size_t slash = out.find('/', cut); slash != std::string::npos) {
        cut = slash;
    } else {
        while (cut < out.size() && (static_cast<uint8_t>(out[cut]) & 0xC0) == 0x80) ++cut;
    }
    return (utf8 ? "\u2026" : "...") + out.substr(cut);
}

// The home directory as a prefix to shorten: absolute, without trailing slashes, not the root.
std::string_view home_prefix(std::string_view home) {
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    if (home.size() < 2 || home.front() != '/') return {};
    return home;
}

std::string base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

TitleSequences title_sequences(const TerminalCaps& caps) {
    TitleSequences s;
    if (!caps.tsl.empty() && !caps.fsl.empty()) {
        s.start = fill_capability(caps.tsl, 0);
        s.end = caps.fsl;
    } else if (caps.xt) {
        s.start = XTERM_TITLE_START;
        s.end = XTERM_TITLE_END;
    }
    if (caps.title_stack) {
        s.save = XTERM_TITLE_SAVE;
        s.restore = XTERM_TITLE_RESTORE;
    } else {
        s.restore = caps.dsl;
    }
    // A title the console could not give back is not set at all.
    if (s.start.empty() || s.restore.empty() ||
        s.start.size() + s.end.size() + s.save.size() + s.restore.size() > SEQUENCES_MOST)
        return {};
    return s;
}

std::string place_title(std::string_view program, const Place& place, std::string_view home, bool utf8) {
    std::string title = std::string(program) + ": ";
    if (!place.host_directory.empty()) {
        std::string_view dir = place.host_directory;
        std::string_view prefix = home_prefix(home);
        if (!prefix.empty() && dir.starts_with(prefix) && (dir.size() == prefix.size() || dir[prefix.size()] == '/'))
            return title + "~" + safe_name(dir.substr(prefix.size()), utf8);
        return title + safe_name(dir, utf8);
    }
    // The DOS path's names one by one, so that its backslashes stay single.
    std::string_view dos = place.dos_directory;
    std::string shown;
    for (size_t start = 0;;) {
        size_t end = dos.find('\\', start);
        shown += safe_name(dos.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), utf8);
        if (end == std::string_view::npos) break;
        shown += '\\';
        start = end + 1;
    }
    return title + shown + " (" + safe_name(base_name(place.image), utf8) + ")";
}

std::string progress_title(std::string_view program, const FileProgress& progress, bool utf8) {
    uint64_t percent = 100;
    if (progress.size > 0 && progress.position < progress.size)
        percent = static_cast<uint64_t>(static_cast<long double>(progress.position) * 100 / progress.size);
    return std::string(program) + ": " + safe_name(progress.name, utf8) + " " + std::to_string(percent) + "%";
}

std::string show_title(TerminalTitle& title, const std::string& text) {
    const TitleSequences& s = title.sequences;
    if (s.start.empty() || (title.shown && title.text == text)) return {};
    std::string bytes = title.shown ? std::string() : s.save;
    title.shown = true;
    title.text = text;
    return bytes + s.start + text + s.end;
}

std::string title_again(const TerminalTitle& title) {
    if (!title.shown) return {};
    const TitleSequences& s = title.sequences;
    return s.save + s.start + title.text + s.end;
}

std::string give_back_title(TerminalTitle& title) {
    if (!title.shown) return {};
    title.shown = false;
    title.text.clear();
    return title.sequences.restore;
}

}  // namespace machine
