// The soak: the headless machine fed long random key streams over a fixture tree (host
// directories and a FAT image as drives), weighted toward the program's keys and answers, with
// prompts answered by paths and names that exist, do not exist and are too long. A run that
// ends is started again until the seed's keys are used. Every run must end cleanly, the panel
// records must hold their invariants after every key, nothing outside the fixture may change,
// every file in the fixture must hold the contents of a file that was there at the start, and
// the image must stay clean.
//
// CI runs a few thousand keys a seed; DUODIR_SOAK_KEYS sets another count (200000 for the full
// soak) and DUODIR_SOAK_SECONDS the time bound of each seed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/run.hpp"
#include "machine/console/child_process.hpp"
#include "machine/console/key_script.hpp"
#include "machine/internal_error.hpp"
#include "support/fat_tools.hpp"
#include "support/host_programs.hpp"
#include "support/panel_invariants.hpp"
#include "support/session.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempTree;
using Clock = std::chrono::steady_clock;

const uint32_t SEEDS[] = {1, 14, 1987, 40503, 2718281};
constexpr long CI_KEYS = 5000;
constexpr double CI_SECONDS = 20;
// Every so many runs, and at the end, the fixture's files are read to check their contents.
constexpr int CONTENTS_CHECK_RUNS = 25;
// Every so many runs, and at the end, the image is checked with fsck.fat and read with mtools.
constexpr int IMAGE_CHECK_RUNS = 100;

long number_from_environment(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// Answers typed at prompts: paths and names that exist in the fixture, that do not, that are
// invalid, and that are longer than a prompt takes.
const std::vector<std::string>& typed_answers() {
    static const std::vector<std::string> answers = {
        "C:\\", "D:\\", "C:\\SUB", "C:\\SUB\\INNER", "SUB", "..", "C:\\SUB\\..", "D:\\KEEP", "C:\\EMPTY",
        "A.TXT", "B.TXT", "MAKEFILE", "a:\\", "C:", "d:keep", "E:\\", "E:\\DOCS", "e:docs\\..",
        "C:\\NOPE", "Q:\\", "NEW.TXT", "NEWDIR", "X", "C:\\SUB\\DEEP\\ER", "renamed.c", "F:\\",
        "C:\\..\\..", "/etc", "C:\\A*B", "\\\\", "", "C:\\SUB\\INNER\\..\\..\\..", "bad name", "A.B.C",
        std::string(70, 'A'), "C:\\" + std::string(100, 'X'),
        "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH",
        "TOOLONGNAME.TEXT", "README.TXT", "-RF",
    };
    return answers;
}

// Key script tokens by weight: the program's keys and the answers to its questions and menus.
struct Weighted {
    const char* token;
    int weight;
};
const Weighted KEYS[] = {
    {"<Up>", 12}, {"<Down>", 16}, {"<PgUp>", 4}, {"<PgDn>", 4}, {"<Home>", 3}, {"<End>", 3},
    {"<C-Home>", 2}, {"<C-End>", 2}, {"<Left>", 5}, {"<Right>", 5}, {"<Esc>", 6}, {"<Enter>", 8},
    {"<Tab>", 3}, {"<S-Tab>", 2}, {" ", 3}, {"<BS>", 2},
    {"<F1>", 2}, {"<F2>", 2}, {"<F3>", 4}, {"<F4>", 4}, {"<F5>", 2}, {"<F6>", 2}, {"<F7>", 1}, {"<F8>", 1},
    {"<F9>", 10}, {"<F10>", 2}, {"<S-F1>", 1}, {"<S-F2>", 1}, {"<S-F3>", 2}, {"<S-F4>", 2}, {"<S-F5>", 2},
    {"<S-F6>", 2}, {"<S-F7>", 1}, {"<S-F8>", 1}, {"<S-F9>", 1}, {"<S-F10>", 1},
    {"l", 2}, {"v", 3}, {"e", 1}, {"c", 4}, {"d", 3}, {"m", 4}, {"r", 2}, {"b", 2}, {"x", 1}, {"s", 1},
    {"q", 1}, {"<C-C>", 1}, {"C", 1}, {"M", 1}, {"V", 1},
    {"y", 10}, {"Y", 2}, {"n", 4}, {"a", 2}, {"t", 2}, {"h", 2}, {"1", 1}, {"<xE0>", 1}, {"<s3B>", 1},
};
constexpr int TYPED_WEIGHT = 12;  // out of the table's total: a typed answer and Enter

// The key stream of one seed: tokens from the table, typed answers, now and then a stray
// printable character.
struct KeyStream {
    explicit KeyStream(uint32_t seed) : random(seed) {
        for (const Weighted& k : KEYS) total += k.weight;
    }

    // The next piece of key script.
    std::string next() {
        std::uniform_int_distribution<int> pick(0, total + TYPED_WEIGHT + 1);
        int n = pick(random);
        if (n > total + TYPED_WEIGHT) return std::string(1, static_cast<char>(std::uniform_int_distribution<int>(33, 126)(random)));
        if (n >= total) {
            const auto& answers = typed_answers();
            std::string text = answers[std::uniform_int_distribution<size_t>(0, answers.size() - 1)(random)];
            std::string script;
            for (char c : text) script += c == '<' ? std::string("<lt>") : std::string(1, c);
            return script + "<Enter>";
        }
        for (const Weighted& k : KEYS) {
            if (n < k.weight) return k.token;
            n -= k.weight;
        }
        return "<Esc>";
    }

    std::mt19937 random;
    int total = 0;
};

// Stands in for the headless console: keys from the stream, the panel invariants checked each
// time the program asks for a key, and the run ended (status 3) when the keys or the time are
// used up.
struct SoakConsole : machine::Console {
    SoakConsole(KeyStream& stream, long keys, Clock::time_point deadline)
        : left(keys), stream_(stream), deadline_(deadline) {}

    machine::Keystroke wait_key(const machine::VideoState&) override {
        if (std::string fault = testing_support::panel_invariant_fault(*machine); !fault.empty() && first_fault.empty())
            first_fault = fault + " after the keys ..." + recent();
        for (;;) {
            if (left <= 0 || Clock::now() >= deadline_) {
                used_up = true;
                throw machine::ProgramEnd{3, "the soak's keys are used"};
            }
            if (script_.rdbuf()->in_avail() <= 0) {
                std::string piece = stream_.next();
                script_.clear();
                script_.str(piece);
            }
            machine::ScriptItem item = machine::next_script_item(script_);
            if (item.kind != machine::ScriptItem::Kind::Key) continue;
            --left;
            ++used;
            remember(item.key);
            return item.key;
        }
    }
    void write_output(std::string_view) override {}
    machine::ChildResult run_child(const machine::ChildProgram& child) override {
        return machine::run_child_process(child, machine::ChildSetup{true, -1});
    }

    const machine::Machine* machine = nullptr;
    long left;
    long used = 0;
    bool used_up = false;  // the run ended because the keys or the time ran out
    std::string first_fault;

private:
    void remember(machine::Keystroke k) {
        recent_.push_back(k);
        if (recent_.size() > 40) recent_.pop_front();
    }
    std::string recent() const {
        std::ostringstream out;
        for (machine::Keystroke k : recent_) {
            if (k.ascii > 32 && k.ascii < 127) out << ' ' << static_cast<char>(k.ascii);
            else out << " <" << std::hex << int(k.ascii) << ':' << int(k.scan) << std::dec << '>';
        }
        return out.str();
    }

    KeyStream& stream_;
    Clock::time_point deadline_;
    std::istringstream script_;
    std::deque<machine::Keystroke> recent_;
};

// Every regular file under dir, relative, with its contents.
std::map<std::string, std::string> files_under(const fs::path& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream f(it->path(), std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        files[fs::relative(it->path(), dir).string()] = text.str();
    }
    return files;
}

// Names, sizes and times of everything under dir, to show that nothing there changed.
std::map<std::string, std::string> stamps_under(const fs::path& dir) {
    std::map<std::string, std::string> stamps;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        auto size = it->is_regular_file(ec) ? it->file_size(ec) : 0;
        stamps[it->path().string()] =
            std::to_string(size) + " " + std::to_string(it->last_write_time(ec).time_since_epoch().count());
    }
    return stamps;
}

// The names in dir itself.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// The fixture: drives C and D, an empty floppy drive A and a FAT image as drive E inside it; the
// shell, the editor and PATH lead to a script that does nothing, and a sentinel directory
// beside the drives. C holds hostile names too: names a program could take for options (the
// editor marks an argument that looks like one), an executable vi (marked should it ever run)
// and VI.BAT beside it, case twins and a link that dangles.
struct SoakFixture {
    SoakFixture() {
        tree.file("c/a.txt", "alpha\r\n");
        tree.file("c/b.txt", "bravo, a little longer\n");
        tree.file("c/Makefile", "all:\n\ttrue\n");
        tree.file("c/Long File Name.html", "<html></html>");
        tree.file("c/data.bin", std::string(5000, '\x5a') + std::string("\0\1\2\3", 4));
        tree.file("c/big.dat", std::string(100 * 1024, 'b'));
        tree.file("c/sub/readme.txt", "read me");
        tree.file("c/sub/inner/x.c", "int main(void) { return 0; }\n");
        tree.file("c/ro.txt", "protected");
        fs::permissions(tree.root / "c/ro.txt", fs::perms::owner_write, fs::perm_options::remove);
        tree.dir("c/empty");
        tree.file("d/keep/k.txt", "kept");
        tree.file("d/notes.txt", "notes on d");
        testing_support::shell_script(tree.root / "c/run.bat", "exit 0");
        tree.file("c/+!touch PWNED", "plus");
        tree.file("c/-rf", "minus");
        // Should it ever run, the planted vi leaves a mark beside the drives.
        testing_support::shell_script(tree.root / "c/vi", ": > '" + (tree.root / "planted vi ran").string() + "'");
        testing_support::shell_script(tree.root / "c/VI.BAT", "exit 0");
        tree.file("c/README.TXT", "the upper-case twin");
        tree.file("c/Readme.txt", "the mixed-case twin");
        tree.file("c/readme.txt", "the lower-case twin");
        fs::create_symlink("nowhere", tree.root / DANGLING);
        testing_support::shell_script(tree.root / "bin/soakshell", "exit 0");
        // The editor leaves a mark beside the drives when an argument could be read as an option.
        testing_support::shell_script(tree.root / "bin/soakedit", "for a; do case \"$a\" in -*|+*) : > '" +
                                                                     (tree.root / "option given").string() +
                                                                     "';; esac; done");
        tree.file("outside/sentinel.txt", "untouched");
        image = testing_support::make_fat_image(tree.root, "e.img", 1440, {"-n", "IMAGE"});
        testing_support::mmd(image, "DOCS");
        for (const auto& [target, text] : IMAGE_FILES) {
            fs::path host = tree.file("put.tmp", text);
            testing_support::mcopy_in(image, host, target);
            fs::remove(host);
        }
        for (const auto& [target, text] : IMAGE_FILES) contents.insert(text);
        originals = files_under(tree.root / "c");
        for (auto& [name, text] : files_under(tree.root / "d")) originals["../d/" + name] = text;
        for (auto& [name, text] : originals) {
            contents.insert(text);
            modes[name] = fs::status(tree.root / "c" / name).permissions();
        }
    }

    // Files of the start that are gone come back, with their modes, so that a long soak keeps
    // something to act on; so does the dangling link.
    void refill() {
        std::error_code ec;
        for (auto& [name, text] : originals) {
            fs::path p = (tree.root / "c" / name).lexically_normal();
            if (fs::exists(fs::symlink_status(p, ec))) continue;
            fs::create_directories(p.parent_path(), ec);
            if (!ec) {
                tree.file(fs::relative(p, tree.root).string(), text);
                fs::permissions(p, modes[name], ec);
            }
            ec.clear();
        }
        if (!fs::exists(fs::symlink_status(tree.root / DANGLING, ec))) fs::create_symlink("nowhere", tree.root / DANGLING, ec);
    }

    host::HostOptions options() const {
        std::string c = (tree.root / "c").string();
        host::HostOptions o = testing_support::options_from(
            {"--drive", "C=" + c, "--drive", "D=" + (tree.root / "d").string(), "--drive", "A=" + (tree.root / "a").string(), "--drive", "E=" + image.string(),
             "--label", "C=SOAK", "/E", "soakedit"});
        o.config.working_dir = c;
        return o;
    }

    // The files of the fixture whose contents no file had at the start.
    std::vector<std::string> new_contents() const {
        std::vector<std::string> found;
        for (const char* drive : {"c", "d"})
            for (auto& [name, text] : files_under(tree.root / drive))
                if (!contents.count(text)) found.push_back(std::string(drive) + "/" + name);
        return found;
    }

    // The image's files with contents that no file of a directory has, to catch a file of the
    // image written with another's contents, then fsck.fat and mtools on the image.
    std::vector<std::string> image_faults() const {
        std::vector<std::string> faults;
        if (testing_support::ToolRun fsck = testing_support::fsck_fat(image); fsck.status != 0)
            faults.push_back("fsck.fat: " + fsck.output);
        std::vector<std::string> dirs = {""};
        for (size_t i = 0; i < dirs.size(); ++i) {
            for (const testing_support::MdirRow& row : testing_support::mdir(image, dirs[i])) {
                if (row.name == "." || row.name == "..") continue;
                std::string path = dirs[i].empty() ? row.name : dirs[i] + "/" + row.name;
                if (row.directory) dirs.push_back(path);
                else if (!contents.count(testing_support::mtype(image, path))) faults.push_back("e/" + path);
            }
        }
        return faults;
    }

    static inline const std::vector<std::pair<std::string, std::string>> IMAGE_FILES = {
        {"ON_IMAGE.TXT", "on the image"}, {"DOCS/LETTER.DOC", std::string(3000, 'l')}};
    static constexpr const char* DANGLING = "c/dangling";

    TempTree tree;
    fs::path image;
    std::map<std::string, std::string> originals;  // by path relative to c
    std::map<std::string, fs::perms> modes;
    std::set<std::string> contents;
};

struct SoakFigures {
    long keys = 0;
    int runs = 0;
    double seconds = 0;
};

TEST(Soak, RandomKeysOverAFixtureTree) {
    long keys_per_seed = number_from_environment("DUODIR_SOAK_KEYS", CI_KEYS);
    double seconds_per_seed = static_cast<double>(number_from_environment("DUODIR_SOAK_SECONDS", static_cast<long>(CI_SECONDS)));
    for (uint32_t seed : SEEDS) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SoakFixture fixture;
        fs::path bin = fixture.tree.root / "bin";
        testing_support::ScopedEnv shell("SHELL", (bin / "soakshell").string());
        auto outside = stamps_under(fixture.tree.root / "outside");
        auto beside_the_drives = names_in(fixture.tree.root);
        auto scripts = stamps_under(bin);

        KeyStream stream(seed);
        Clock::time_point start = Clock::now();
        SoakConsole console(stream, keys_per_seed,
                            start + std::chrono::milliseconds(static_cast<long>(seconds_per_seed * 1000)));
        SoakFigures figures;
        for (;;) {
            machine::Machine m;
            console.machine = &m;
            fixture.refill();
            host::RunOutcome outcome;
            {
                // PATH leads to the harmless scripts only while the program runs; the checks
                // between runs use the host's tools.
                testing_support::ScopedEnv path("PATH", bin.string());
                outcome = host::run_duodir_on(m, fixture.options(), console);
            }
            ++figures.runs;
            ASSERT_TRUE(console.first_fault.empty()) << "after " << console.used << " keys: " << console.first_fault;
            if (outcome.result.status == 3 && console.used_up) break;
            ASSERT_EQ(outcome.result.status, 0) << outcome.result.message << " after " << console.used << " keys";
            ASSERT_EQ(outcome.result.message, "") << "after " << console.used << " keys";
            if (figures.runs % CONTENTS_CHECK_RUNS == 0) {
                ASSERT_EQ(fixture.new_contents(), std::vector<std::string>{}) << "after " << console.used << " keys";
            }
            if (figures.runs % IMAGE_CHECK_RUNS == 0) {
                ASSERT_EQ(fixture.image_faults(), std::vector<std::string>{}) << "after " << console.used << " keys";
            }
        }
        figures.keys = console.used;
        figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();

        EXPECT_EQ(fixture.new_contents(), std::vector<std::string>{}) << "copies and moves make no new contents";
        EXPECT_EQ(fixture.image_faults(), std::vector<std::string>{});
        EXPECT_EQ(stamps_under(fixture.tree.root / "outside"), outside);
        EXPECT_EQ(names_in(fixture.tree.root), beside_the_drives);
        EXPECT_EQ(stamps_under(bin), scripts);
        EXPECT_FALSE(fs::exists(fixture.tree.root / "a")) << "the empty floppy drive stays empty";
        std::printf("soak seed %u: %ld keys in %d runs, %.1f s\n", seed, figures.keys, figures.runs, figures.seconds);
        RecordProperty("seed_" + std::to_string(seed) + "_keys", static_cast<int>(figures.keys));
    }
}

}  // namespace
