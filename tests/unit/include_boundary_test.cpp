// The two halves' boundary and the seams inside the machine, read from the sources' #include
// lines: the machine includes only machine files, and of the program only src/program/platform
// includes machine files (the host entry and the tests may use both halves); inside the
// machine each folder includes only what its rule in one table names. Each include is resolved
// as a compiler may resolve it, a quoted name beside the including file and any name under each
// include root the build uses, and every real path it reaches is judged by the part that path
// lies in, so that neither "..", a symbolic link nor angle brackets can carry an include across.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/session.hpp"

namespace {

namespace fs = std::filesystem;

// A source tree to judge: its src folder and the include roots its files are compiled with.
struct SourceTree {
    fs::path src;
    std::vector<fs::path> roots;
};

struct Include {
    int line = 0;
    std::string name;     // between the quotes or the angle brackets; empty when it has neither
    bool quoted = false;  // "name": looked up beside the including file first
};

// The include directives of a file (#include, #include_next, #import, spaced as they may be).
std::vector<Include> includes_of(const fs::path& file) {
    std::vector<Include> found;
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        size_t hash = line.find_first_not_of(" \t");
        if (hash == std::string::npos || line[hash] != '#') continue;
        size_t word = line.find_first_not_of(" \t", hash + 1);
        if (word == std::string::npos || (line.compare(word, 7, "include") != 0 && line.compare(word, 6, "import") != 0))
            continue;
        Include inc;
        inc.line = number;
        size_t open = line.find_first_of("\"<", word);
        if (open != std::string::npos) {
            inc.quoted = line[open] == '"';
            size_t close = line.find(inc.quoted ? '"' : '>', open + 1);
            if (close != std::string::npos) inc.name = line.substr(open + 1, close - open - 1);
        }
        found.push_back(inc);
    }
    return found;
}

// Every real path the include can reach.
std::vector<fs::path> reached(const SourceTree& tree, const fs::path& file, const Include& inc) {
    std::vector<fs::path> bases = tree.roots;
    if (inc.quoted) bases.insert(bases.begin(), file.parent_path());
    std::vector<fs::path> out;
    for (const fs::path& base : bases) {
        std::error_code ec;
        fs::path real = fs::canonical(base / inc.name, ec);
        if (!ec && fs::is_regular_file(real) && std::find(out.begin(), out.end(), real) == out.end())
            out.push_back(real);
    }
    return out;
}

enum class Half { Machine, Platform, Program, Elsewhere, Outside };

// Where a real path lies: its half, and for the machine its folder below src/machine ("" for
// the machine's root).
struct Part {
    Half half = Half::Outside;
    std::string folder;
};

// The part a real path lies in: src/machine, src/program/platform or the rest of src/program,
// "Elsewhere" for the rest of the project (the host entry, the tests), "Outside" for what is not
// the project's (system headers).
Part part_of(const SourceTree& tree, const fs::path& real) {
    fs::path project = fs::canonical(tree.src.parent_path());
    if (std::mismatch(project.begin(), project.end(), real.begin(), real.end()).first != project.end())
        return {Half::Outside, ""};
    fs::path under_src = real.lexically_relative(fs::canonical(tree.src));
    if (under_src.empty() || *under_src.begin() == "..") return {Half::Elsewhere, ""};
    auto folder = under_src.begin();
    if (*folder == "machine") {
        ++folder;
        auto next = folder;
        return {Half::Machine, folder != under_src.end() && ++next != under_src.end() ? folder->string() : ""};
    }
    if (*folder != "program") return {Half::Elsewhere, ""};
    ++folder;
    return {folder != under_src.end() && *folder == "platform" ? Half::Platform : Half::Program, ""};
}

// What each folder of the machine may include of the machine, besides its own files: the
// folders named, ROOT for any file at the machine's root, PLAIN_ROOT for the root's plain
// headers only (those that include nothing of a machine folder), ALL for the whole machine.
// A drive kind (hostfs, fatimage) offers the drive interface of drivefs, which alone knows
// both kinds; the kernel (dos) reaches drives through drivefs only; the consoles know no drive
// and no kernel; dosdefs, the DOS words every part shares, depends on nothing else.
constexpr std::string_view ROOT = "(root)", PLAIN_ROOT = "(plain root)", ALL = "(all)";
struct FolderRule {
    std::string_view folder;
    std::vector<std::string_view> may_include;
};
const std::vector<FolderRule>& machine_rules() {
    static const std::vector<FolderRule> rules = {
        {"", {ALL}},
        {"bios", {ROOT, "dosdefs"}},
        {"console", {ROOT, "bios", "dosdefs"}},
        {"dos", {ROOT, "console", "dosdefs", "drivefs"}},
        {"dosdefs", {PLAIN_ROOT}},
        {"drivefs", {ROOT, "console", "dosdefs", "fatimage", "hostfs"}},
        {"fatimage", {ROOT, "dosdefs", "drivefs"}},
        {"hostfs", {ROOT, "dosdefs", "drivefs"}},
    };
    return rules;
}

const FolderRule* rule_of(std::string_view folder) {
    for (const FolderRule& r : machine_rules())
        if (r.folder == folder) return &r;
    return nullptr;
}

std::string described(const Part& p) {
    switch (p.half) {
        case Half::Machine: return p.folder.empty() ? "the machine's root" : "machine/" + p.folder;
        case Half::Platform: return "program/platform";
        case Half::Program: return "the program";
        case Half::Elsewhere: return "the host entry and the tests";
        case Half::Outside: return "outside the project";
    }
    return "";
}

// The machine's root headers that include nothing of a machine folder, also through another
// root header.
std::set<fs::path> plain_root_headers(const SourceTree& tree);

// Whether a file of one part may include a file of another; plain holds the plain root headers.
bool allowed(const Part& from, const Part& to, const fs::path& reached, const std::set<fs::path>& plain) {
    if (from.half == Half::Program) return to.half != Half::Machine;
    if (from.half != Half::Machine) return true;
    if (to.half == Half::Outside) return true;
    if (to.half != Half::Machine) return false;
    const FolderRule* rule = rule_of(from.folder);
    if (!rule) return false;
    if (to.folder == from.folder) return true;
    for (std::string_view allowed_part : rule->may_include) {
        if (allowed_part == ALL) return true;
        if (to.folder.empty() && (allowed_part == ROOT || (allowed_part == PLAIN_ROOT && plain.count(reached))))
            return true;
        if (!to.folder.empty() && allowed_part == to.folder) return true;
    }
    return false;
}

// Every source file of the tree's halves, with its real path and part.
struct Source {
    fs::path real;
    Part part;
};
std::vector<Source> sources(const SourceTree& tree) {
    std::vector<Source> out;
    for (const auto& entry : fs::recursive_directory_iterator(tree.src)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
        fs::path file = fs::canonical(entry.path());
        Part part = part_of(tree, file);
        if (part.half == Half::Machine || part.half == Half::Program || part.half == Half::Platform)
            out.push_back({file, part});
    }
    return out;
}

std::set<fs::path> plain_root_headers(const SourceTree& tree) {
    std::set<fs::path> plain;
    for (const Source& s : sources(tree))
        if (s.part.half == Half::Machine && s.part.folder.empty() && s.real.extension() == ".hpp") plain.insert(s.real);
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = plain.begin(); it != plain.end();) {
            bool keeps = true;
            for (const Include& inc : includes_of(*it))
                for (const fs::path& real : reached(tree, *it, inc)) {
                    Part p = part_of(tree, real);
                    if (p.half == Half::Machine && (!p.folder.empty() || !plain.count(real))) keeps = false;
                }
            if (keeps) {
                ++it;
                continue;
            }
            it = plain.erase(it);
            changed = true;
        }
    }
    return plain;
}

// Every include in the tree's machine and program files that breaks a rule, as
// "file:line: name -> what it reaches (the rule it breaks)".
std::vector<std::string> breaches(const SourceTree& tree) {
    std::vector<std::string> out;
    std::set<fs::path> plain = plain_root_headers(tree);
    for (const Source& s : sources(tree)) {
        if (s.part.half == Half::Platform) continue;
        std::string where = fs::relative(s.real, fs::canonical(tree.src)).string() + ":";
        if (s.part.half == Half::Machine && !rule_of(s.part.folder)) {
            out.push_back(where + " machine/" + s.part.folder + " has no rule of what it may include");
            continue;
        }
        for (const Include& inc : includes_of(s.real)) {
            std::string at = where + std::to_string(inc.line) + ": ";
            if (inc.name.empty()) {
                out.push_back(at + "an include the scan cannot resolve");
                continue;
            }
            for (const fs::path& real : reached(tree, s.real, inc)) {
                Part to = part_of(tree, real);
                if (allowed(s.part, to, real, plain)) continue;
                const FolderRule* rule = s.part.half == Half::Machine ? rule_of(s.part.folder) : nullptr;
                bool root_header = to.half == Half::Machine && to.folder.empty() && rule &&
                                   std::count(rule->may_include.begin(), rule->may_include.end(), PLAIN_ROOT);
                out.push_back(at + inc.name + " -> " + real.string() + " (" + described(s.part) + " may not include " +
                              described(to) + (root_header ? " beyond its plain headers" : "") + ")");
            }
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

TEST(IncludeBoundary, TheSourcesKeepIt) {
    const fs::path source_dir = DUODIR_SOURCE_DIR;
    SourceTree tree{source_dir / "src", {source_dir / "src", source_dir / "tests", DUODIR_MACHINE_INCLUDE_ROOT}};
    std::vector<std::string> found = breaches(tree);
    EXPECT_TRUE(found.empty()) << joined(found);
}

// Each form a compiler accepts is judged by the file it reaches, in a small tree laid out as
// the sources are, with a machine include root that is a link to the machine folder (so that
// "machine/.." leaves it).
TEST(IncludeBoundary, EveryFormThatCrossesIsFound) {
    testing_support::TempTree t;
    for (const char* file : {"src/machine/registers.hpp", "src/machine/bios/video.hpp", "src/machine/console/console.hpp",
                             "src/machine/dos/dos_state.hpp", "src/machine/dosdefs/dos_names.hpp",
                             "src/machine/drivefs/drive_fs.hpp", "src/machine/fatimage/fat_files.hpp",
                             "src/machine/hostfs/host_dir.hpp", "src/program/core/startup.hpp",
                             "src/program/viewrun/terminal_mode.hpp", "src/program/platform/gateway.hpp", "tests/support/session.hpp"})
        t.file(file, "");
    // A root header that holds a folder's record is no plain one; registers.hpp is.
    t.file("src/machine/machine.hpp", "#include \"machine/registers.hpp\"\n#include \"dos/dos_state.hpp\"\n");
    t.dir("include");
    fs::create_directory_symlink(t.root / "src/machine", t.root / "include/machine");
    SourceTree tree{t.root / "src", {t.root / "src", t.root / "tests", t.root / "include"}};
    struct Case {
        const char* file;
        const char* line;
        bool crosses;
    };
    const Case cases[] = {
        {"src/program/core/probe.cpp", "#include \"machine/machine.hpp\"", true},
        {"src/program/core/probe.cpp", "#include <machine/machine.hpp>", true},
        {"src/program/core/probe.cpp", "#include \"../../machine/machine.hpp\"", true},
        {"src/program/core/probe.cpp", "#include \"program/core/../../machine/machine.hpp\"", true},
        {"src/program/core/probe.cpp", "  #  include \"machine/bios/video.hpp\"  // the screen", true},
        {"src/program/core/probe.cpp", "#include_next <machine/machine.hpp>", true},
        {"src/program/core/probe.cpp", "#include MACHINE_HEADER", true},
        {"src/machine/bios/probe.cpp", "#include \"machine/../program/viewrun/terminal_mode.hpp\"", true},
        {"src/machine/bios/probe.cpp", "#include \"../../program/core/startup.hpp\"", true},
        {"src/machine/bios/probe.cpp", "#include <program/core/startup.hpp>", true},
        {"src/machine/bios/probe.cpp", "#include \"support/session.hpp\"", true},
        {"src/machine/bios/probe.cpp", "#include \"machine/bios/../../program/platform/gateway.hpp\"", true},
        {"src/program/core/probe.cpp", "#include \"program/core/startup.hpp\"", false},
        {"src/program/core/probe.cpp", "#include \"../platform/gateway.hpp\"", false},
        {"src/program/core/probe.cpp", "#include <vector>", false},
        {"src/program/platform/probe.cpp", "#include \"machine/machine.hpp\"", false},
        {"src/machine/bios/probe.cpp", "#include \"machine/bios/video.hpp\"", false},
        {"src/machine/bios/probe.cpp", "#include \"video.hpp\"", false},
        {"src/machine/bios/probe.cpp", "#include \"../machine.hpp\"", false},
        {"src/machine/bios/probe.cpp", "#include <string>", false},
        // The seams inside the machine.
        {"src/machine/dos/probe.cpp", "#include \"machine/hostfs/host_dir.hpp\"", true},
        {"src/machine/dos/probe.cpp", "#include \"../fatimage/fat_files.hpp\"", true},
        {"src/machine/dos/probe.cpp", "#include \"machine/drivefs/drive_fs.hpp\"", false},
        {"src/machine/hostfs/probe.cpp", "#include \"machine/fatimage/fat_files.hpp\"", true},
        {"src/machine/hostfs/probe.cpp", "#include <machine/dos/dos_state.hpp>", true},
        {"src/machine/hostfs/probe.cpp", "#include \"machine/drivefs/drive_fs.hpp\"", false},
        {"src/machine/fatimage/probe.cpp", "#include \"machine/hostfs/../hostfs/host_dir.hpp\"", true},
        {"src/machine/fatimage/probe.cpp", "#include \"machine/dos/dos_state.hpp\"", true},
        {"src/machine/fatimage/probe.cpp", "#include \"machine/machine.hpp\"", false},
        {"src/machine/drivefs/probe.cpp", "#include \"machine/hostfs/host_dir.hpp\"", false},
        {"src/machine/drivefs/probe.cpp", "#include \"machine/fatimage/fat_files.hpp\"", false},
        {"src/machine/dosdefs/probe.cpp", "#include \"machine/hostfs/host_dir.hpp\"", true},
        {"src/machine/dosdefs/probe.cpp", "#include \"../dos/dos_state.hpp\"", true},
        {"src/machine/dosdefs/probe.cpp", "#include \"machine/machine.hpp\"", true},
        {"src/machine/dosdefs/probe.cpp", "#include \"machine/registers.hpp\"", false},
        {"src/machine/dosdefs/probe.cpp", "#include \"dos_names.hpp\"", false},
        {"src/machine/console/probe.cpp", "#include \"machine/hostfs/host_dir.hpp\"", true},
        {"src/machine/console/probe.cpp", "#include \"machine/fatimage/fat_files.hpp\"", true},
        {"src/machine/console/probe.cpp", "#include \"machine/drivefs/drive_fs.hpp\"", true},
        {"src/machine/console/probe.cpp", "#include \"machine/dos/dos_state.hpp\"", true},
        {"src/machine/console/probe.cpp", "#include \"machine/dosdefs/dos_names.hpp\"", false},
        {"src/machine/console/probe.cpp", "#include \"machine/bios/video.hpp\"", false},
        // A machine folder that the rules do not name is a breach whatever it includes.
        {"src/machine/newpart/probe.cpp", "#include \"machine/registers.hpp\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.line);
        t.file(c.file, std::string("// a probe\n") + c.line + "\n");
        std::vector<std::string> found = breaches(tree);
        EXPECT_EQ(found.size(), c.crosses ? 1u : 0u) << joined(found);
        fs::remove(t.root / c.file);
    }
}

// src holds the two halves and the host entry, nothing a rule above does not know.
TEST(IncludeBoundary, EverySourceFolderIsKnown) {
    for (const auto& entry : fs::directory_iterator(fs::path(DUODIR_SOURCE_DIR) / "src")) {
        if (!entry.is_directory()) continue;
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "machine" || name == "program" || name == "host") << "src/" << name << " belongs to neither half";
    }
}

}  // namespace
