/*
 * Turns the argument list into HostOptions and the DOS command tail. The loop in
 * parse_command_line takes host options from the front until "--" or the first argument that does
 * not start with "--"; what remains is joined into the tail. The small parsers return a bool and
 * hand their result back through a reference, while fail wraps a message in a result without
 * options, so parsing ends at the first error. Rules that span several options are checked after
 * the loop.
 */
#include "host/command_line.hpp"

#include <cctype>
#include <charconv>
#include <set>

#include "machine/dosdefs/cp437.hpp"

namespace host {

namespace {

constexpr size_t MAX_TAIL = 126;
constexpr size_t MAX_LABEL = 11;
// --help and --version take no value and are handled before this set is consulted. A name added
// here needs a branch in parse_command_line too, or its value is read and dropped.
const std::set<std::string> VALUE_OPTIONS = {"--drive",  "--label",  "--geometry", "--memory",
                                             "--adapter", "--keys", "--screen",   "--cwd-file",
                                             "--title"};

bool parse_number(const std::string& text, unsigned long& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12x" stops early at the x, and a number too large for
    // unsigned long sets ec.
    return ec == std::errc() && end == text.data() + text.size();
}

// "X=REST" with a drive letter; the letter comes back upper case.
bool split_letter(const std::string& value, char& letter, std::string& rest) {
    if (value.size() < 2 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
        return false;
    // Upper case makes "c=" and "C=" the same drive for the duplicate check and for the labels and
    // geometry.
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    rest = value.substr(2);
    return true;
}

bool parse_geometry(const std::string& text, machine::DriveGeometry& g, std::string& error) {
    unsigned long parts[3];
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        // The last part runs to the end of the text, so a fourth number leaves a comma in it and
        // parse_number fails. For "2048,1000,400" the parts start at 0, 5 and 10.
        size_t comma = i < 2 ? text.find(',', start) : text.size();
        if (comma == std::string::npos || !parse_number(text.substr(start, comma - start), parts[i])) {
            error = "--geometry takes X=CLUSTER,TOTAL,FREE";
            return false;
        }
        start = comma + 1;
    }
    unsigned long cluster = parts[0];
    // A power of two shares no bit with the number below it: 1024 & 1023 is 0, but 1536 & 1535 is
    // 1024.
    if (cluster < 512 || cluster > 16384 || (cluster & (cluster - 1)) != 0) {
        error = "--geometry: the cluster size must be a power of two from 512 to 16384";
        return false;
    }
    // 65535 free clusters is what a host disk too large to report shows; a fixed figure is
    // exact, so it stays below, where the copy's space check can trust it.
    if (parts[1] > 65535 || parts[2] > parts[1] || parts[2] >= 65535) {
        error = "--geometry: clusters are at most 65535, free at most total and at most 65534";
        return false;
    }
    g = {static_cast<uint16_t>(cluster), static_cast<uint16_t>(parts[1]), static_cast<uint16_t>(parts[2])};
    return true;
}

bool parse_memory(const std::string& text, uint32_t& paragraphs, std::string& error) {
    bool in_paragraphs = !text.empty() && text.back() == 'p';
    unsigned long value;
    if (!parse_number(in_paragraphs ? text.substr(0, text.size() - 1) : text, value)) {
        error = "--memory takes a size in KB (or in paragraphs with a trailing p)";
        return false;
    }
    // Range-checked before the product, which a huge count would wrap.
    constexpr unsigned long MIN_PARAGRAPHS = 64, MAX_PARAGRAPHS = 0xFFF0, PARAGRAPHS_PER_KB = 64;
    // Both units share the lower limit of 64 paragraphs, or 1 KB. The upper one, 65520 paragraphs,
    // is 1023.75 KB and rounds down to 1023, so 1023 KB gives 65472 paragraphs while "65520p" is
    // still accepted.
    unsigned long low = in_paragraphs ? MIN_PARAGRAPHS : MIN_PARAGRAPHS / PARAGRAPHS_PER_KB;
    unsigned long high = in_paragraphs ? MAX_PARAGRAPHS : MAX_PARAGRAPHS / PARAGRAPHS_PER_KB;
    if (value < low || value > high) {
        error = "--memory must be from 1 KB to 1023 KB";
        return false;
    }
    paragraphs = static_cast<uint32_t>(in_paragraphs ? value : value * PARAGRAPHS_PER_KB);
    return true;
}

}  // namespace

std::string usage_text() {
    return "Usage: duodir [host options] [--] [DOS switches]\n"
           "A two-panel file manager for the terminal.\n"
           "\n"
           "Host options:\n"
           "  --drive X=DIR        map drive X to the host directory DIR (repeatable; replaces\n"
           "                       the default map C = working directory, D = /)\n"
           "  --drive X=FILE       serve the FAT12 or FAT16 disk image FILE as drive X; for\n"
           "                       A and B an absent FILE.img (.ima .dsk .flp .vfd) is a\n"
           "                       drive with no disk in it until the file appears\n"
           "  --label X=TEXT       volume label of drive X (at most 11 characters; not for\n"
           "                       images)\n"
           "  --geometry X=C,T,F   fixed disk figures for drive X: bytes per cluster, total and\n"
           "                       free clusters (not for images)\n"
           "  --memory KB          conventional memory in KB (default 640), or paragraphs as Np\n"
           "  --adapter colour|mono  the display adapter the program sees\n"
           "  --keys FILE          headless run: keystrokes from FILE (- for standard input)\n"
           "  --screen FILE        headless run: where <screen> snapshots go\n"
           "  --cwd-file FILE      at the end, write the host path of the current directory\n"
           "  --title on|off       the terminal's title names the current directory and the\n"
           "                       file a long command reads (default on)\n"
           "  --help, --version\n"
           "\n"
           "DOS switches: /M monochrome, /R return to the start directory, /H terminal\n"
           "sequences, /E editor command (takes the rest of the line).\n";
}

std::string version_text() { return "duodir 4.05\n"; }

ParseResult parse_command_line(const std::vector<std::string>& args) {
    HostOptions o;
    std::set<char> mapped;
    size_t i = 0;
    auto fail = [](std::string message) { return ParseResult{std::nullopt, std::move(message)}; };
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            // Steps over the "--" itself, since break skips the loop's own increment and the tail
            // starts at i.
            ++i;
            break;
        }
        // i stays on this argument, which becomes the first word of the tail.
        if (a.rfind("--", 0) != 0) break;
        if (a == "--help") {
            // Parsing goes on after --help, so a bad option later in the list still ends in an
            // error.
            o.show_help = true;
            continue;
        }
        if (a == "--version") {
            o.show_version = true;
            continue;
        }
        std::string name = a, value;
        size_t eq = a.find('=');
        // Only the first = splits, so "--drive=C=/tmp" gives the name --drive and the value
        // "C=/tmp".
        if (eq != std::string::npos) name = a.substr(0, eq);
        if (!VALUE_OPTIONS.count(name)) return fail("unknown option " + name);
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value even when it starts with "--"; the increment
            // keeps the loop from reading it again as an option.
            value = args[++i];
        } else {
            return fail("option " + a + " needs a value");
        }
        char letter;
        std::string rest;
        if (name == "--drive") {
            if (!split_letter(value, letter, rest) || rest.empty()) return fail("--drive takes X=DIR");
            if (!mapped.insert(letter).second) return fail(std::string("drive ") + letter + ": is mapped twice");
            o.config.drives.push_back({letter, rest, false});
        } else if (name == "--label") {
            if (!split_letter(value, letter, rest)) return fail("--label takes X=TEXT");
            // Counted in the PC's characters, so a letter UTF-8 spells in two bytes counts once.
            std::optional<std::string> pc_text = machine::cp437_from_utf8(rest);
            if (!pc_text) return fail("--label: " + rest + " has a character code page 437 cannot hold");
            if (pc_text->size() > MAX_LABEL) return fail("--label: a volume label has at most 11 characters");
            // The label is stored in UTF-8 as given; the converted text serves only for the two
            // checks. A repeated --label for a drive replaces the earlier one.
            o.config.labels[letter] = rest;
        } else if (name == "--geometry") {
            machine::DriveGeometry g;
            std::string error;
            if (!split_letter(value, letter, rest)) return fail("--geometry takes X=CLUSTER,TOTAL,FREE");
            if (!parse_geometry(rest, g, error)) return fail(error);
            o.config.geometry[letter] = g;
        } else if (name == "--memory") {
            std::string error;
            if (!parse_memory(value, o.config.memory_paragraphs, error)) return fail(error);
        } else if (name == "--adapter") {
            if (value == "colour" || value == "color") o.config.adapter = machine::Adapter::Colour;
            else if (value == "mono") o.config.adapter = machine::Adapter::Mono;
            else return fail("--adapter takes colour or mono");
        } else if (name == "--title") {
            if (value == "on") o.title = true;
            else if (value == "off") o.title = false;
            else return fail("--title takes on or off");
        } else if (value.empty() && (name == "--keys" || name == "--screen" || name == "--cwd-file")) {
            // Caught ahead of the branches below, so the three file options are never set to an
            // empty name.
            return fail(name + " needs a file name");
        } else if (name == "--keys") {
            o.keys_file = value;
        } else if (name == "--screen") {
            o.screen_file = value;
        } else if (name == "--cwd-file") {
            o.cwd_file = value;
        }
    }
    // Without --drive the list stays empty, for the default map, and passes; once a drive is
    // given, C must be among them.
    if (!o.config.drives.empty() && !mapped.count('C')) return fail("the drive map must include C");
    if (o.screen_file && !o.keys_file) return fail("--screen needs --keys (a headless run)");
    // Each word gets a space in front, so "/M" and "/R" become " /M /R", and those spaces count
    // towards the limit. With no words left the tail is empty.
    for (; i < args.size(); ++i) o.command_tail += " " + args[i];
    if (o.command_tail.size() > MAX_TAIL)
        return fail("the DOS command tail is longer than 126 characters");
    return {o, {}};
}

}  // namespace host
