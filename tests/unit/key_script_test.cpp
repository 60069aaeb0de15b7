// The key script of headless runs and the snapshot format of the --screen file.
#include "machine/console/key_script.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

#include "machine/console/headless_console.hpp"
#include "machine/internal_error.hpp"

namespace {

using machine::Keystroke;
using machine::ScriptItem;

// A key without a character: the character byte is 0 and the scan code alone tells which key it
// is, so `<F1>` is {0, 0x3B}.
constexpr Keystroke ext(uint8_t scan) { return Keystroke{0, scan}; }

// Collects items until the script ends or goes wrong. End itself is not kept, but an Error is, as
// the last item, and nothing after it is read. An item count of 1 therefore means one clean item,
// or an error with nothing before it.
std::vector<ScriptItem> read_all(const std::string& script) {
    std::istringstream in(script);
    std::vector<ScriptItem> items;
    for (;;) {
        ScriptItem item = machine::next_script_item(in);
        if (item.kind == ScriptItem::Kind::End) return items;
        items.push_back(item);
        if (item.kind == ScriptItem::Kind::Error) return items;
    }
}

TEST(KeyScript, TokensAndCharacters) {
    struct Case {
        const char* script;
        Keystroke key;
    };
    // Pairs of character byte and scan code. Plain characters and `<xNN>` carry scan code 0, while
    // keys such as Enter carry both. UTF-8 input comes out as its code page 437 byte: \xc3\xa9 (é)
    // gives 0x82 and \xe2\x96\x88 (the full block) gives 0xDB. `<xd7>` names such a byte directly,
    // in lower-case hex too, and `<s3B>` gives the same keystroke as `<F1>`. `<s00>` is {0, 0} and
    // still counts as a key.
    const Case cases[] = {
        {"a", {'a', 0}},           {"<Enter>", {13, 0x1C}},   {"<Esc>", {27, 0x01}},
        {"<Tab>", {9, 0x0F}},      {"<S-Tab>", ext(0x0F)},    {"<BS>", {8, 0x0E}},
        {"<F1>", ext(0x3B)},       {"<F10>", ext(0x44)},      {"<S-F1>", ext(0x54)},
        {"<S-F10>", ext(0x5D)},    {"<Up>", ext(0x48)},       {"<Down>", ext(0x50)},
        {"<Left>", ext(0x4B)},     {"<Right>", ext(0x4D)},    {"<Home>", ext(0x47)},
        {"<End>", ext(0x4F)},      {"<PgUp>", ext(0x49)},     {"<PgDn>", ext(0x51)},
        {"<C-Home>", ext(0x77)},   {"<C-End>", ext(0x75)},    {"<C-C>", {3, 0x2E}},
        {"<lt>", {'<', 0}},        {"<x41>", {0x41, 0}},      {"<xd7>", {0xD7, 0}},
        {"<s3B>", ext(0x3B)},      {"<s00>", ext(0x00)},      {">", {'>', 0}},
        {"\xc3\xa9", {0x82, 0}},   {"\xe2\x96\x88", {0xDB, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<ScriptItem> items = read_all(c.script);
        // Fatal on a mismatch, since the checks below index items[0].
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].kind, ScriptItem::Kind::Key);
        EXPECT_EQ(items[0].key, c.key);
    }
}

TEST(KeyScript, LineEndsAreIgnoredAndScreenIsAnItem) {
    // CR, LF and the empty line give no items, so the three left are a, the screen request and b.
    std::vector<ScriptItem> items = read_all("a\r\n<screen>\n\nb");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].key, (Keystroke{'a', 0}));
    EXPECT_EQ(items[1].kind, ScriptItem::Kind::Screen);
    EXPECT_EQ(items[2].key, (Keystroke{'b', 0}));
}

TEST(KeyScript, BadTokens) {
    // Names are case-sensitive and function keys end at F10; `<xNN>` and `<sNN>` want exactly two
    // hex digits. A token must close before the line or the input ends. \xe2\x82\xac is valid
    // UTF-8 (the euro sign) but has no place in code page 437, so it fails as the lone byte \xff
    // does.
    const char* cases[] = {"<Foo>", "<F11>", "<enter>", "<x4>", "<xZZ>", "<s123>",
                           "<Enter", "<En\nter>", "<>", "\xff", "\xe2\x82\xac",
                           // the strict UTF-8 rule names share: an overlong form, a surrogate
                           "\xc1\xa9", "\xed\xa0\x80"};
    for (const char* script : cases) {
        SCOPED_TRACE(script);
        std::vector<ScriptItem> items = read_all(script);
        // One item means the error came first: a bad token is not broken up into keys such as '<'
        // and 'F'.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].kind, ScriptItem::Kind::Error);
    }
}

// Another process may feed the script through a pipe: nothing past the item asked for is read.
TEST(KeyScript, ReadsOnlyAsFarAsTheItemAskedFor) {
    // `<F1>` is four characters long, so the position is 4 after it and 5 after x. More script
    // follows both items, so the stream does not reach its end, where tellg() could give -1
    // instead of a position.
    std::istringstream in("<F1>x<screen>y");
    EXPECT_EQ(machine::next_script_item(in).key, ext(0x3B));
    EXPECT_EQ(in.tellg(), 4);
    EXPECT_EQ(machine::next_script_item(in).key, (Keystroke{'x', 0}));
    EXPECT_EQ(in.tellg(), 5);
}

// Cells are {character, attribute}. The tests expect the cells not set here to be blanks with
// attribute 07.
machine::VideoState sample_screen() {
    machine::VideoState v;
    v.at(0, 0) = {0xDB, 0x1F};    // full block, bright white on blue
    v.at(0, 79) = {0xDD, 0x07};   // left half block
    v.at(24, 79) = {'Z', 0x70};
    v.at(12, 40) = {0x00, 0x00};  // NUL shows as a blank
    v.cursor_row = 24;
    v.cursor_col = 80;  // past the edge, as the program may leave it
    return v;
}

// A final newline adds no empty line at the end, so a missing one would not show in the count
// either; the format test checks it separately.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Snapshot, Format) {
    std::string text = machine::format_snapshot(machine::take_snapshot(sample_screen(), 2));
    ASSERT_EQ(text.back(), '\n');
    std::vector<std::string> lines = lines_of(text);
    // One header line, 25 rows of text and 25 rows of attributes. Screen row r is at lines[1 + r]
    // and its attributes are at lines[26 + r], so row 12 is found at 13 and 38.
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "screen 2 cursor 24 80");
    EXPECT_EQ(lines[1], "\u2588" + std::string(78, ' ') + "\u258C");
    EXPECT_EQ(lines[13], std::string(80, ' '));
    EXPECT_EQ(lines[25], std::string(79, ' ') + "Z");
    std::string first_attributes = "1F";
    for (int col = 1; col < 80; ++col) first_attributes += "07";
    EXPECT_EQ(lines[26], first_attributes);
    // An attribute takes two hex digits, so column 40 starts at 80, column 79 at 158, and a line
    // is 160 long.
    EXPECT_EQ(lines[38].substr(80, 2), "00");
    EXPECT_EQ(lines[50].substr(158), "70");
    for (size_t i = 26; i < 51; ++i) EXPECT_EQ(lines[i].size(), 160u) << "attribute line " << i;
}

// An empty file with a unique name, removed when the test leaves its scope. It has to exist
// beforehand because screen_to opens without O_CREAT.
struct TempFile {
    std::filesystem::path path;
    TempFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "duodir-screen-XXXXXX").string();
        // mkstemp replaces the X's inside pattern, so the path can be taken from it only after the
        // call. The descriptor is not needed, as the file is opened again by name.
        int fd = ::mkstemp(pattern.data());
        if (fd >= 0) ::close(fd);
        path = pattern;
    }
    ~TempFile() { std::filesystem::remove(path); }
    // Opens the file anew at each call and so sees what has been written so far, while the console
    // still holds its own descriptor.
    std::string read() const {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

// The returned outputs own the descriptor. The path must name something that exists, and is also
// passed as the name that error messages quote. kept is a plain pointer, so the vector must
// outlive the console that fills it.
machine::HeadlessOutputs screen_to(const std::string& path, std::vector<machine::Snapshot>* kept = nullptr) {
    machine::HeadlessOutputs outputs;
    outputs.screen = machine::UniqueFd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    outputs.screen_name = path;
    outputs.kept = kept;
    return outputs;
}

// A snapshot is in the file before the next key is handed over; an empty script then ends the
// run with status 3, a bad token with status 2.
TEST(HeadlessConsole, SnapshotsAndEnds) {
    TempFile screen;
    std::istringstream keys("<screen>q<screen>");
    std::vector<machine::Snapshot> kept;
    machine::HeadlessConsole console(keys, screen_to(screen.path.string(), &kept));
    machine::VideoState video = sample_screen();
    // A single call goes through `<screen>`, writes the snapshot and returns with q.
    EXPECT_EQ(console.wait_key(video), (Keystroke{'q', 0}));
    std::vector<std::string> lines = lines_of(screen.read());
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "screen 1 cursor 24 80");

    // Makes the second snapshot differ from the first, so the checks below can tell which one they
    // see.
    video.at(0, 0) = {'A', 0x07};
    try {
        // What remains is the second `<screen>` and then the end: the snapshot is still written
        // before the run ends.
        console.wait_key(video);
        FAIL() << "the script ran out, yet a key came";
    } catch (const machine::ProgramEnd& end) {
        EXPECT_EQ(end.status, 3);
        EXPECT_NE(end.message.find("key script ran out"), std::string::npos);
    }
    lines = lines_of(screen.read());
    // The second snapshot follows the first in the file: 51 + 51 lines, its header at index 51 and
    // its row 0 at index 52.
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[51], "screen 2 cursor 24 80");
    EXPECT_EQ(lines[52].substr(0, 1), "A");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].rows[0].substr(0, 1), "A");

    std::istringstream bad("<Nope>");
    // No outputs are given; a script without `<screen>` gets as far as its bad token without them.
    machine::HeadlessConsole bad_console(bad, {});
    try {
        bad_console.wait_key(video);
        FAIL() << "a bad token gave a key";
    } catch (const machine::ProgramEnd& end) {
        EXPECT_EQ(end.status, 2);
        EXPECT_NE(end.message.find("<Nope>"), std::string::npos);
    }
}

// A snapshot the file refuses (a full disk) ends the run with status 1 and says which file.
TEST(HeadlessConsole, AFailedSnapshotWriteEndsTheRun) {
    std::istringstream keys("<screen>q");
    // /dev/full can be opened, but writes to it fail with "no space left", so the failure comes at
    // the snapshot and not at the open.
    machine::HeadlessConsole console(keys, screen_to("/dev/full"));
    try {
        console.wait_key(sample_screen());
        FAIL() << "a key came after the snapshot was lost";
    } catch (const machine::ProgramEnd& end) {
        EXPECT_EQ(end.status, 1);
        EXPECT_NE(end.message.find("cannot write the screen file /dev/full"), std::string::npos) << end.message;
    }
}

}  // namespace
