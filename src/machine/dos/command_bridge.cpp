#include "machine/dos/command_bridge.hpp"

#include <optional>

#include "machine/console/child_process.hpp"
#include "machine/dos/command_search.hpp"
#include "machine/dos/dos_kernel.hpp"
#include "machine/dosdefs/cp437.hpp"
#include "machine/dosdefs/dos_names.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

// What the program keeps of the text after its /E switch.
constexpr size_t EDITOR_COMMAND_MAX = 68;

bool same_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (dos_upper(static_cast<uint8_t>(a[i])) != dos_upper(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

// The letters a to z in upper case, as the program upper-cases its editor command.
char upper_letter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// The editor command of /E as the host command line gave it, in its typed case: the rest of
// the program's command tail after the switch's first occurrence, as much as the program keeps.
std::optional<std::string> editor_command(const Machine& m) {
    const std::string& tail = m.command_tail;
    for (size_t i = 0; i + 1 < tail.size(); ++i)
        if (tail[i] == '/' && (tail[i + 1] == 'E' || tail[i + 1] == 'e')) return tail.substr(i + 2, EDITOR_COMMAND_MAX);
    return std::nullopt;
}

std::string_view without_leading_blanks(std::string_view text) {
    size_t start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The text after the editor command when command (the text after /C) is Edit's form of it:
// the editor command as the program keeps it (from just after the switch), its blank, a
// blank, then the file. Nothing for any other command.
std::optional<std::string_view> edited_file(std::string_view command, std::string_view editor) {
    if (command.size() < editor.size() + 2) return std::nullopt;
    for (size_t i = 0; i < editor.size(); ++i)
        if (upper_letter(command[i]) != upper_letter(editor[i])) return std::nullopt;
    if (command[editor.size()] != ' ' || command[editor.size() + 1] != ' ') return std::nullopt;
    return command.substr(editor.size() + 2);
}

// One argument. A word naming an entry of the child's directory goes as the entry's host
// name, as ./NAME when that begins with - or + so that no program reads it as an option, and
// only when the entry resolves inside the drive; "." and ".." go as they are, ".." only
// below the drive's root. The rest as typed. False when the word may not be handed over.
bool add_argument(Machine& m, const ChildDirectory& at, const std::string& word, ChildProgram& out) {
    if (word == "." || word == "..") {
        if (word == ".." && at.at_root) return false;
        out.argv.push_back(word);
        return true;
    }
    std::string name;
    switch (argument_entry(m, at, word, name)) {
        case ArgumentEntry::None: out.argv.push_back(utf8_from_cp437(word)); return true;
        case ArgumentEntry::Refused: return false;
        case ArgumentEntry::Entry: break;
    }
    out.argv.push_back(name[0] == '-' || name[0] == '+' ? "./" + name : name);
    return true;
}

// The arguments after the program; when one may not be handed over, nothing runs and the
// child says why.
void add_arguments(Machine& m, const ChildDirectory& at, const std::vector<std::string>& words, ChildProgram& out) {
    for (const std::string& word : words) {
        if (add_argument(m, at, word, out)) continue;
        out.argv.clear();
        out.refusal = ARGUMENT_DENIED;
        return;
    }
}

// Z:\COMMAND.COM: an empty tail starts the user's shell; /C runs one command. Edit's form of
// /C runs the editor of the host command line, found as that word alone is (never in the
// child's directory), with the words of its command as the user gave them.
void interpreter_launch(Machine& m, const ChildDirectory& at, std::string_view tail, ChildProgram& out) {
    std::string_view text = without_leading_blanks(tail);
    if (text.size() < 2 || text[0] != '/' || (text[1] != 'C' && text[1] != 'c')) {
        out.argv = {user_shell(at.path)};
        return;
    }
    out.interpreted = true;
    std::string_view command = text.substr(2);
    std::optional<std::string> editor = editor_command(m);
    std::optional<std::string_view> file = editor ? edited_file(command, *editor) : std::nullopt;
    std::vector<std::string> words, editor_words;
    SearchResult found;
    if (file) {
        editor_words = command_words(*editor);
        if (editor_words.empty()) {
            out.refusal = BAD_COMMAND;  // Edit never runs the file it was asked to edit
            return;
        }
        found = search_editor(m, at, editor_words[0]);
        editor_words.erase(editor_words.begin());
        words = command_words(*file);
    } else {
        words = command_words(command);
        if (words.empty()) return;
        found = search_command(m, at, words[0]);
        words.erase(words.begin());
    }
    if (found.outcome != SearchResult::Outcome::Found) {
        out.refusal = found.outcome == SearchResult::Outcome::BadLink ? ARGUMENT_DENIED : BAD_COMMAND;
        return;
    }
    out.argv = {found.path};
    out.argv.insert(out.argv.end(), editor_words.begin(), editor_words.end());
    add_arguments(m, at, words, out);
}

}  // namespace

std::vector<std::string> command_words(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = text.find_first_not_of(" \t", i);
        if (start == std::string_view::npos) break;
        size_t end = text.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = text.size();
        words.emplace_back(text.substr(start, end - start));
        i = end;
    }
    return words;
}

uint16_t host_launch(Machine& m, std::string_view program, std::string_view tail, ChildProgram& out) {
    out = ChildProgram{};
    bool interpreter = same_without_case(program, COMMAND_INTERPRETER);
    ChildDirectory at;
    if (uint16_t error = open_child_directory(m, at, out.directory)) {
        if (error != dos_error::PATH_NOT_FOUND) return error;
        // Swapped for a link out, or gone, since it was made current: nothing runs.
        out.refusal = INVALID_DIRECTORY;
        return 0;
    }
    if (interpreter) {
        interpreter_launch(m, at, tail, out);
        return 0;
    }
    std::string host_path;
    if (uint16_t error = runnable_entry(m, program, host_path)) return error;
    out.argv = {host_path};
    add_arguments(m, at, command_words(tail), out);
    return 0;
}

}  // namespace machine
