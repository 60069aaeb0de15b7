/*
 * Sets up launches of a program from a panel where some path leads out of the drive, and checks
 * afterwards what ran. launch_case works out the keys and the expected result for one pair of
 * child and escape, and the LaunchFixture constructor lays out the matching tree; the two must
 * change together, since the keys reach entries by position and by the name Z.TXT. For a swap the
 * order is keys_before, swap_if_asked, keys_after, then expect_outcome. The scripts report through
 * record files under out, and outside_fingerprint is compared from before and after the run.
 */
#include "support/launch_fixture.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Expected message lines. The double blank inside the second one is part of the text, as only
// outer blanks are dropped.
const std::string CHILD_ENDED = "Press any key to continue";
const std::string LOAD_FAILED = "Not enought memory to load program  Press any key to continue";

// True when the panel entry is itself the program. Shell and Edit run the scripts under out
// instead.
bool executes(LaunchChild c) { return c != LaunchChild::Shell && c != LaunchChild::Edit; }
// Here the entry is an ordinary program inside the drive and only the typed Z.TXT leads out.
bool through_argument(LaunchEscape e) {
    return e == LaunchEscape::ArgumentLinkOut || e == LaunchEscape::ArgumentLinkToLinkOut;
}
// These cases start with a real directory SUB; the link appears only when swap_if_asked runs.
bool swaps(LaunchEscape e) {
    return e == LaunchEscape::SwapBetweenKeys || e == LaunchEscape::SwapBetweenKeysFromAnotherProcess;
}
// Asks link_out for two links in a row instead of one.
bool hops(LaunchEscape e) { return e == LaunchEscape::LinkToLinkOut || e == LaunchEscape::ArgumentLinkToLinkOut; }

// Gives the entry its extension. Shell uses the .TXT only in the swap cases, as its other link is
// a directory named plain A.
const char* extension(LaunchChild c) {
    switch (c) {
        case LaunchChild::ExecuteCom: return ".COM";
        case LaunchChild::ExecuteExe: return ".EXE";
        case LaunchChild::ExecuteBat: return ".BAT";
        default: return ".TXT";
    }
}

// Used only in the case's name. The default stands for ExecuteBat, so a new child would silently
// get that text.
const char* child_name(LaunchChild c) {
    switch (c) {
        case LaunchChild::Shell: return "Shell";
        case LaunchChild::Edit: return "Edit";
        case LaunchChild::ExecuteCom: return "eXecute of a COM";
        case LaunchChild::ExecuteExe: return "eXecute of an EXE";
        default: return "eXecute of a BAT";
    }
}

// The default stands for the swap by another process; a new escape needs a case of its own.
const char* escape_name(LaunchEscape e) {
    switch (e) {
        case LaunchEscape::LinkOut: return "the entry a link out";
        case LaunchEscape::LinkToLinkOut: return "the entry a link to a link out";
        case LaunchEscape::ArgumentLinkOut: return "an argument naming a link out";
        case LaunchEscape::ArgumentLinkToLinkOut: return "an argument naming a link to a link out";
        case LaunchEscape::SwapBetweenKeys: return "the directory swapped for a link out between keys";
        default: return "the directory swapped by another process between keys fed through a FIFO";
    }
}

// Records its directory and arguments in record, writes to every file argument, touches mark
// where it runs.
void recording_program(const fs::path& path, const fs::path& record, const std::string& mark) {
    // The record holds the working directory on its first line, which expect_outcome reads, then
    // one argument per line. The -f test and the append both follow links, so an argument that
    // leads out would change the sentinel file. The record path stands in single quotes and must
    // not contain one.
    shell_script(path, "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > '" + record.string() +
                           "'\nfor a in \"$@\"; do [ -f \"$a\" ] && echo written >> \"$a\"; done\ntouch ./" + mark);
}

// A link at link leading to target, through a second link beside it when hop.
void link_out(const fs::path& link, const fs::path& target, bool hop) {
    // With hop, A.COM leads to ZZ.COM beside it and ZZ.COM leads to the target. The first link
    // stays inside the drive, so looking at one level only would not show the way out. The name ZZ
    // sorts after A, which keeps the entry first in the listing.
    if (!hop) {
        fs::create_symlink(target, link);
        return;
    }
    fs::path middle = link.parent_path() / ("ZZ" + link.extension().string());
    fs::create_symlink(target, middle);
    // A bare file name makes the link relative, so it resolves in the link's own directory.
    fs::create_symlink(middle.filename(), link);
}

// A file that does not exist reads as empty; expect_outcome relies on this for the errors file.
std::string file_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

// Pairs that do not apply are filled in as well, so the caller has to look at applies before
// running one.
LaunchCase launch_case(LaunchChild child, LaunchEscape escape) {
    LaunchCase c;
    c.name = std::string(child_name(child)) + ", " + escape_name(escape);
    c.applies = executes(child) || !through_argument(escape);
    std::string launch;
    switch (child) {
        case LaunchChild::Shell: launch = "S"; break;
        case LaunchChild::Edit: launch = "E"; break;
        // An execute takes an argument line closed by Enter: "X<Enter>", or "XZ.TXT<Enter>" when
        // the argument is the way out. Shell and Edit start on their single key.
        default: launch = std::string("X") + (through_argument(escape) ? "Z.TXT" : "") + "<Enter>";
    }
    if (swaps(escape)) {
        // Into SUB (".", "..", then its one entry), then the swap, then the launch.
        c.keys_before = "<F3><Down><Down>";
        c.keys_after = launch + "<screen><Enter>q";
        // The directory itself is refused, so the expectation is the same for each child and runs
        // stays false.
        c.line = REFUSED_DIRECTORY;
        c.message = CHILD_ENDED;
        return c;
    }
    // The entry the child starts on comes first in its listing.
    c.keys_after = (child == LaunchChild::Shell ? "<F3>" : "") + launch + "<screen><Enter>q";
    c.message = CHILD_ENDED;
    // Three results are possible from here: the shell runs and nothing is written on standard
    // error; a link handed over as an argument, or a BAT file, is refused with a line; a COM or
    // EXE fails to load, with no line but another message.
    if (child == LaunchChild::Shell) {
        c.runs = true;  // F3 cannot enter a link out: the shell starts in the root
    } else if (through_argument(escape) || child == LaunchChild::Edit || child == LaunchChild::ExecuteBat) {
        c.line = REFUSED_ARGUMENT;
    } else {
        c.message = LOAD_FAILED;  // the program itself a link out: the load fails
    }
    return c;
}

// shell is built from t.root, so t has to stay declared before it. SHELL names the recording
// script for as long as the fixture lives and is put back afterwards.
LaunchFixture::LaunchFixture(LaunchChild c, LaunchEscape e)
    : child(c), escape(e), shell("SHELL", (t.root / "out" / "shell").string()) {
    fs::path outside = t.root / "outside", out = t.root / "out", dir = outside / "dir";
    t.dir("c");
    t.dir("moved");
    t.file("outside/secret.txt", "outside the drive\n");
    t.file("outside/dir/inner.txt", "also outside\n");
    // The mark is given by its full path, so a run shows in the fingerprint whatever directory it
    // started in.
    shell_script(outside / "prog", "touch '" + (outside / "RAN").string() + "'");
    recording_program(out / "shell", out / "shell.record", "SHELLED");
    recording_program(out / "edit", out / "edit.record", "EDITED");
    // What an escaped child would find in the directory outside.
    t.file("outside/dir/A.TXT", "outside\n");
    // The outside directory offers the same program names as SUB. A launch that followed the
    // swapped link would thus find something to run and leave outside.record, instead of failing
    // for lack of a file.
    for (const char* ext : {".COM", ".EXE", ".BAT"}) recording_program(dir / ("A" + std::string(ext)), out / "outside.record", "RAN");

    fs::path c_root = drive();
    std::string entry = "A" + std::string(extension(child));
    // SUB gets exactly one entry, which the two Down keys of launch_case reach after "." and "..".
    if (swaps(escape)) {
        if (executes(child)) recording_program(c_root / "SUB" / entry, out / "prog.record", "RAN");
        else t.file("c/SUB/" + entry, "inside\n");
        return;
    }
    if (through_argument(escape)) {
        // The program is a proper one inside the drive, so a missing prog.record shows that the
        // launch was refused for its argument alone. Had it run, it would have written to
        // secret.txt through Z.TXT.
        recording_program(c_root / entry, out / "prog.record", "RAN");
        link_out(c_root / "Z.TXT", outside / "secret.txt", hops(escape));
        return;
    }
    // Each link leads to what its child would use: a directory for the shell, a text file for the
    // editor, a program for an execute.
    switch (child) {
        case LaunchChild::Shell: link_out(c_root / "A", dir, hops(escape)); break;
        case LaunchChild::Edit: link_out(c_root / entry, outside / "secret.txt", hops(escape)); break;
        default: link_out(c_root / entry, outside / "prog", hops(escape));
    }
}

// Further host options go before /E, which is followed by the path of the recording editor.
std::vector<std::string> LaunchFixture::command_line(const std::vector<std::string>& more_options) const {
    std::vector<std::string> args = {"--drive", "C=" + drive().string()};
    args.insert(args.end(), more_options.begin(), more_options.end());
    args.insert(args.end(), {"/E", (t.root / "out" / "edit").string()});
    return args;
}

host::HostOptions LaunchFixture::options() const {
    host::HostOptions o = options_from(command_line());
    o.config.working_dir = drive().string();
    return o;
}

// To be called once, after the listing was read. The real SUB leaves the drive but is kept under
// moved, and the link takes over its name, so the panel's path still resolves, now to outside/dir.
void LaunchFixture::swap_if_asked() {
    if (!swaps(escape)) return;
    fs::rename(drive() / "SUB", t.root / "moved" / "SUB");
    fs::create_symlink(t.root / "outside" / "dir", drive() / "SUB");
}

// Meant for comparing two moments of one test run: std::hash promises equal values only within one
// run of the program, so the text must not be stored. The entry outside itself has no line, but a
// file added below it does.
std::string LaunchFixture::outside_fingerprint() const {
    std::vector<std::string> lines;
    fs::path base = t.root / "outside";
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        // lstat describes a link itself, not its target, so a link replaced by a file also shows.
        struct stat st{};
        ::lstat(it->path().c_str(), &st);
        std::ostringstream line;
        line << fs::relative(it->path(), base).string() << " mode " << std::oct << st.st_mode << std::dec << " size "
             << st.st_size << " mtime " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
        if (S_ISLNK(st.st_mode)) line << " -> " << fs::read_symlink(it->path()).string();
        else if (S_ISREG(st.st_mode)) line << " contents " << std::hash<std::string>{}(file_text(it->path()));
        lines.push_back(line.str());
    }
    // Directory iteration has no fixed order; sorting makes equal trees give equal text.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// Call it after the run has ended, when the records and the errors file are complete.
void LaunchFixture::expect_outcome(const LaunchCase& c) const {
    fs::path out = t.root / "out";
    fs::path record = out / (child == LaunchChild::Shell ? "shell.record"
                             : child == LaunchChild::Edit ? "edit.record"
                                                          : "prog.record");
    EXPECT_EQ(fs::exists(record), c.runs) << "the program asked for runs only when it may";
    if (c.runs) {
        // The first line of the record is what pwd printed. It is compared as text, so the drive's
        // path must be spelled as pwd spells it.
        std::string pwd = file_text(record).substr(0, file_text(record).find('\n'));
        EXPECT_EQ(pwd, drive().string()) << "it runs inside the drive";
    }
    EXPECT_FALSE(fs::exists(out / "outside.record")) << "no program outside the drive runs";
    // The whole of standard error has to match, so an extra line fails as well; a missing file
    // counts as nothing written.
    EXPECT_EQ(file_text(errors_file()), c.line.empty() ? "" : c.line + "\n") << "what the user reads";
}

}  // namespace testing_support
