// The real binary's answers to its command line: help, version, a clear refusal with exit
// status 2 for a bad option or a set-up it refuses, status 1 when its own output is lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fat_tools.hpp"
#include "support/session.hpp"

namespace {

// status stays -1 when the shell could not be started or its output holds no status line.
struct Ran {
    std::string output;  // standard output and standard error together
    int status = -1;
};

// Runs the binary with args after the shell commands in before (run in a subshell), standard
// input from the file input (closed when it is empty).
Ran run(const std::string& args, const std::string& before = "", const std::string& input = "/dev/null") {
    // An empty input closes descriptor 0 altogether, which a program can tell from /dev/null, an
    // open file that is at its end.
    std::string redirect = input.empty() ? "<&-" : "<'" + input + "'";
    // exec puts the binary in the subshell's place, so the echoed $? is the binary's own status.
    // before goes directly in front of exec and must end with a separator such as &&; with &&, a
    // failed preparation skips the binary and its status is reported instead.
    std::string command = "(" + before + " exec '" + DUODIR_BINARY + "' " + args + " " + redirect +
                          " 2>&1); echo \"status=$?\"";
    Ran r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
    ::pclose(pipe);
    // The echo runs last, so the last match is its line even if the binary printed the same word.
    // For "text\nstatus=2\n" the status becomes 2 and output is cut back to "text\n", which the
    // one-line check relies on.
    size_t at = r.output.rfind("status=");
    if (at != std::string::npos) {
        r.status = std::stoi(r.output.substr(at + 7));
        r.output.erase(at);
    }
    return r;
}

// A non-zero status comes with exactly one line, and it says what is wrong.
testing::AssertionResult one_line_saying(const Ran& r, const std::string& says) {
    // The first line end must also be the last character. Empty output, a line without its end and
    // a second line all fail here.
    size_t end = r.output.find('\n');
    if (end == std::string::npos || end + 1 != r.output.size())
        return testing::AssertionFailure() << "not one line:\n" << r.output;
    if (r.output.find(says) == std::string::npos)
        return testing::AssertionFailure() << "does not say \"" << says << "\":\n" << r.output;
    return testing::AssertionSuccess();
}

TEST(CommandLineProcess, HelpVersionAndBadOptions) {
    testing_support::TempTree t;
    struct Case {
        const char* name;
        std::string args;
        int status;
        std::string says;
    };
    // A status of 0 is expected for help and version alone; the other cases are refusals with
    // status 2. The tail of 130 characters is 4 over the limit its message names.
    const Case cases[] = {
        {"help", "--help", 0, "Usage: duodir"},
        {"version", "--version", 0, "duodir 4.05"},
        {"unknown option", "--bogus", 2, "duodir: unknown option --bogus; try 'duodir --help'"},
        {"option without its value", "--memory", 2, "duodir: option --memory needs a value"},
        {"map without C", "--drive D=" + t.root.string(), 2, "the drive map must include C"},
        {"tail too long", std::string(130, 'x'), 2, "longer than 126"},
        {"key script missing", "--keys " + (t.root / "nope").string(), 2, "cannot read the key script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ran r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        // Help may take many lines, so a successful run is just searched for the text, while a
        // refusal must be exactly one line.
        if (c.status == 0) EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        else EXPECT_TRUE(one_line_saying(r, c.says));
    }
}

// Every refusal is one line on standard error and a status, never an abort or a quiet success,
// and a refused set-up leaves every file it names as it was.
TEST(CommandLineProcess, BadSetUpIsOneLineAndAStatus) {
    testing_support::TempTree t;
    std::string root = t.root.string();
    std::string keys = t.file("keys", "q").string();
    // The contents must not be empty: a refused run that truncated the file would otherwise go
    // unnoticed.
    const std::string earlier = "left from an earlier run\n";
    std::string kept = t.file("kept", earlier).string();
    std::string drive = "--drive C=" + root + " ";
    t.dir("folder");
    // Four other names for the two files. Comparing path strings would not show that they are the
    // same file, so the cases using them need the files themselves to be compared.
    std::filesystem::create_symlink(keys, t.root / "keys-link");
    std::filesystem::create_hard_link(keys, t.root / "keys-hard");
    std::filesystem::create_symlink(kept, t.root / "kept-link");
    std::filesystem::create_hard_link(kept, t.root / "kept-hard");
    // The link dangles on purpose. Its relative target is resolved from the link's own directory,
    // so opening it for writing creates new-through-link in the root.
    std::filesystem::create_symlink("new-through-link", t.root / "to-new");
    // The last three fields have defaults, so most cases stop after says. The initializers are
    // positional: a case that sets not_left must also spell out before and input.
    struct Case {
        const char* name;
        std::string args;
        int status;
        std::string says;
        std::string before = "";
        std::string input = "/dev/null";
        std::string not_left = "";  // a new output file the refused set-up must not leave behind
    };
    // /dev/full can be opened and fails when written to, so its two cases end with status 1 while
    // the set-ups refused beforehand give 2. The memory figure is 2^58 + 70: times 1024 in 64 bits
    // it wraps to 71680 bytes, a harmless-looking 70 KB, so the range has to be checked before
    // multiplying. The cases with a missing working directory enter a directory and remove it
    // before the binary starts. The twelve-character label is eleven two-byte letters and an X.
    const Case cases[] = {
        {"screen in a missing folder", "--keys - --screen /nonexistent/x", 2, "duodir: cannot write /nonexistent/x: "},
        {"screen is a directory", drive + "--keys " + keys + " --screen " + root + "/folder", 2,
         "cannot write " + root + "/folder: Is a directory"},
        {"screen is the key script", drive + "--keys " + keys + " --screen " + keys, 2,
         "--screen and --keys name the same file " + keys},
        {"screen is a symbolic link to the key script", drive + "--keys " + keys + " --screen " + root + "/keys-link",
         2, "--screen and --keys name the same file " + root + "/keys-link"},
        {"screen is a hard link to the key script", drive + "--keys " + keys + " --screen " + root + "/keys-hard", 2,
         "--screen and --keys name the same file " + root + "/keys-hard"},
        {"screen is the key script on standard input", drive + "--keys - --screen " + keys, 2,
         "--screen and --keys name the same file " + keys, "", keys},
        {"cwd file is the key script", drive + "--keys " + keys + " --cwd-file " + root + "/./keys", 2,
         "--cwd-file and --keys name the same file"},
        {"cwd file is the screen file", drive + "--keys " + keys + " --screen " + kept + " --cwd-file " + kept, 2,
         "--cwd-file and --screen name the same file " + kept},
        {"cwd file is a symbolic link to the screen file",
         drive + "--keys " + keys + " --screen " + kept + " --cwd-file " + root + "/kept-link", 2,
         "--cwd-file and --screen name the same file " + root + "/kept-link"},
        {"cwd file is a hard link to the screen file",
         drive + "--keys " + keys + " --screen " + root + "/kept-hard --cwd-file " + kept, 2,
         "--cwd-file and --screen name the same file " + kept},
        {"screen kept when the cwd file is refused",
         drive + "--keys " + keys + " --screen " + kept + " --cwd-file /nonexistent/x", 2,
         "duodir: cannot write /nonexistent/x: "},
        {"new screen file when the cwd file is refused",
         drive + "--keys " + keys + " --screen " + root + "/new-snap --cwd-file /nonexistent/x", 2,
         "duodir: cannot write /nonexistent/x: ", "", "/dev/null", "new-snap"},
        {"new screen file through a dangling link when the cwd file is refused",
         drive + "--keys " + keys + " --screen " + root + "/to-new --cwd-file /nonexistent/x", 2,
         "duodir: cannot write /nonexistent/x: ", "", "/dev/null", "new-through-link"},
        {"new cwd file that is the new screen file",
         drive + "--keys " + keys + " --screen " + root + "/new-both --cwd-file " + root + "/new-both", 2,
         "--cwd-file and --screen name the same file " + root + "/new-both", "", "/dev/null", "new-both"},
        {"screen without a name", drive + "--keys " + keys + " --screen ''", 2, "--screen needs a file name"},
        {"key script is a directory", drive + "--keys " + root, 2, "cannot read the key script " + root + ": Is a directory"},
        {"key script on standard input is a directory", drive + "--keys -", 2,
         "cannot read the key script on standard input: Is a directory", "", root},
        {"key script on standard input is closed", drive + "--keys -", 2,
         "cannot read the key script on standard input: Bad file descriptor", "", ""},
        {"screen on a full disk", drive + "--keys " + t.file("snap", "<screen>q").string() + " --screen /dev/full", 1,
         "duodir: cannot write the screen file /dev/full: No space left on device"},
        {"cwd file on a full disk", drive + "--keys " + keys + " --cwd-file /dev/full", 1,
         "duodir: cannot write /dev/full: No space left on device"},
        {"memory that would wrap", "--memory 288230376151711814", 2, "--memory must be from 1 KB to 1023 KB"},
        {"working directory gone", "--keys " + keys, 2, "duodir: the working directory no longer exists",
         "mkdir " + root + "/gone && cd " + root + "/gone && rmdir " + root + "/gone &&"},
        {"working directory gone, C mapped to it", "--drive C=. --keys " + keys, 2,
         "duodir: the working directory no longer exists",
         "mkdir " + root + "/gone2 && cd " + root + "/gone2 && rmdir " + root + "/gone2 &&"},
        {"label CP437 cannot hold", drive + "--keys " + keys + " --label C=\u20ACURO", 2,
         "--label: \u20ACURO has a character code page 437 cannot hold"},
        {"label of twelve characters", drive + "--keys " + keys + " --label C=\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00C9\u00E9\u00E8\u00E0\u00E7X", 2,
         "at most 11 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.file("kept", earlier);  // in place, so that its links still reach it
        Ran r = run(c.args, c.before, c.input);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_TRUE(one_line_saying(r, c.says));
        // Checked after each case, whatever it names, because the cases share one tree and a
        // damaged key script would also mislead those that follow.
        EXPECT_EQ(t.read("keys"), "q") << "the key script is left as it was";
        EXPECT_EQ(t.read("kept"), earlier) << "a file of a refused set-up is left as it was";
        if (!c.not_left.empty()) {
            // For the dangling link this looks at the target's name, new-through-link; the link
            // itself may stay.
            EXPECT_FALSE(std::filesystem::exists(t.root / c.not_left)) << "a file the refused set-up made is gone";
        }
    }
}

// Whether text holds a byte a terminal could act on: a C0 control (but the line ends), DEL, a
// C1 control in UTF-8, or a byte of no UTF-8 character (0xFF never is one).
bool holds_raw_control(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F || b == 0xFF) return true;
        if (b == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) return true;
    }
    return false;
}

// What an option, a key script or a file name holds reaches standard error escaped: the title
// sequence ESC ] 2 ; ... BEL, a C1 CSI, a byte of no UTF-8 character, a line end, and the
// backslash that begins the escapes; in the host entry's lines, the machine's and the notes at
// exit alike.
TEST(CommandLineProcess, ErrorLinesShowHostileBytesEscaped) {
    testing_support::TempTree t;
    std::string root = t.root.string(), drive = "--drive C='" + root + "' ";
    const std::string TITLE = "\x1b]2;X\x07";  // ESC ] 2 ; X BEL
    const std::string SHOWN_TITLE = R"(\x1b]2;X\x07)";
    t.file("bad-token", "<" + TITLE + ">");
    std::string image = root + "/fl" + TITLE + ".img";
    {
        std::filesystem::path made = testing_support::make_fat_image(t.root, "floppy.img", 1440, {});
        testing_support::mcopy_in(made, t.file("put.tmp", "was here"), "BAD.TXT");
        // The file's first cluster past the end of the disk.
        std::fstream f(made, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(19 * 512 + 26);
        f.put('\xF0');
        f.put('\x0F');
        f.close();
        std::filesystem::rename(made, image);
    }
    struct Case {
        const char* name;
        std::string args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"an unknown option", "'--x" + TITLE + "\x7f'", 2,
         "duodir: unknown option --x" + SHOWN_TITLE + R"(\x7f; try 'duodir --help')"},
        {"a drive's directory", "--drive 'C=/nonexistent/a\xc2\x9b\xff\\b'", 2,
         R"(duodir: drive C: /nonexistent/a\xc2\x9b\xff\\b is not a directory)"},
        {"a key script's name", drive + "--keys '/nonexistent/a\nb'", 2,
         R"(duodir: cannot read the key script /nonexistent/a\x0ab: No such file or directory)"},
        {"a key script's token", drive + "--keys '" + root + "/bad-token'", 2,
         "duodir: bad key script token <" + SHOWN_TITLE + ">"},
        {"a damaged image at exit", drive + "--drive 'A=" + image + "' --keys '" +
                                        t.file("view", "<F5>A:<Enter>Vt<Enter>q").string() + "'",
         0, "duodir: the image " + root + "/fl" + SHOWN_TITLE + ".img is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ran r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_TRUE(one_line_saying(r, c.says));
        EXPECT_FALSE(holds_raw_control(r.output)) << r.output;
    }
}

// Eleven letters that take two bytes each in UTF-8 are eleven characters on the PC.
TEST(CommandLineProcess, ALabelCountsCharactersNotBytes) {
    testing_support::TempTree t;
    std::string keys = t.file("keys", "q").string();
    // 22 bytes but 11 characters, exactly the limit. Together with the refused label of twelve
    // characters this pins the limit from both sides.
    std::string label = "\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00C9\u00E9\u00E8\u00E0\u00E7";
    Ran r = run("--drive C=" + t.root.string() + " --keys " + keys + " --label C=" + label);
    EXPECT_EQ(r.status, 0) << r.output;
    // A successful headless run prints nothing on either stream.
    EXPECT_EQ(r.output, "");
}

TEST(CommandLineProcess, HeadlessRunWritesSnapshotsAndEndsWithTheScriptsStatus) {
    testing_support::TempTree t;
    t.file("keys", "<screen>q");
    // The screen file already has contents, so the checks below also show that a successful run
    // replaces them.
    std::string screen = t.file("screen.txt", "left from an earlier run\n").string();
    Ran quit = run("--drive C=" + t.root.string() + " --keys " + (t.root / "keys").string() + " --screen " + screen);
    EXPECT_EQ(quit.status, 0) << quit.output;
    std::string snapshot = t.read("screen.txt");
    // rfind with position 0 can match at the very start alone, so this means "begins with"; text
    // kept in front from the earlier run would fail it.
    EXPECT_EQ(snapshot.rfind("screen 1 cursor ", 0), 0u) << snapshot.substr(0, 80);
    // The exact count shows that one snapshot was written and that no old line follows it.
    EXPECT_EQ(std::count(snapshot.begin(), snapshot.end(), '\n'), 51);

    // This script has no q, so the program asks for a key after the last one. The run must then
    // end with its own status, 3, and not wait for more input.
    t.file("short", "<Down>");
    Ran ran_out = run("--drive C=" + t.root.string() + " --keys " + (t.root / "short").string());
    EXPECT_EQ(ran_out.status, 3) << ran_out.output;
    EXPECT_TRUE(one_line_saying(ran_out, "key script ran out"));
}

}  // namespace
