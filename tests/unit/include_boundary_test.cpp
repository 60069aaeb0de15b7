// The two halves' boundary, read from the sources' #include lines: the machine includes only
// machine files, and of the program only src/program/platform includes machine files (the host entry
// and the tests may use both halves). Each include is resolved as a compiler may resolve it, a
// quoted name beside the including file and any name under each include root the build uses,
// and every real path it reaches is judged by the half that path lies in, so that neither "..",
// a symbolic link nor angle brackets can carry an include across.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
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

// The half a real path lies in: src/machine, src/program/platform or the rest of src/program,
// "Elsewhere" for the rest of the project (the host entry, the tests), "Outside" for what is not
// the project's (system headers).
Half half_of(const SourceTree& tree, const fs::path& real) {
    fs::path project = fs::canonical(tree.src.parent_path());
    if (std::mismatch(project.begin(), project.end(), real.begin(), real.end()).first != project.end())
        return Half::Outside;
    fs::path under_src = real.lexically_relative(fs::canonical(tree.src));
    if (under_src.empty() || *under_src.begin() == "..") return Half::Elsewhere;
    auto folder = under_src.begin();
    if (*folder == "machine") return Half::Machine;
    if (*folder != "program") return Half::Elsewhere;
    ++folder;
    return folder != under_src.end() && *folder == "platform" ? Half::Platform : Half::Program;
}

// Whether a file of one half may include a file of another.
bool allowed(Half from, Half to) {
    if (from == Half::Machine) return to == Half::Machine || to == Half::Outside;
    if (from == Half::Program) return to != Half::Machine;
    return true;
}

// Every include in the tree's machine and program files that breaks the rule, as
// "file:line: name -> what it reaches".
std::vector<std::string> breaches(const SourceTree& tree) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(tree.src)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
        fs::path file = fs::canonical(entry.path());
        Half from = half_of(tree, file);
        if (from != Half::Machine && from != Half::Program) continue;
        std::string where = fs::relative(file, fs::canonical(tree.src)).string() + ":";
        for (const Include& inc : includes_of(file)) {
            std::string at = where + std::to_string(inc.line) + ": ";
            if (inc.name.empty()) {
                out.push_back(at + "an include the scan cannot resolve");
                continue;
            }
            for (const fs::path& real : reached(tree, file, inc))
                if (!allowed(from, half_of(tree, real))) out.push_back(at + inc.name + " -> " + real.string());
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
    for (const char* file : {"src/machine/machine.hpp", "src/machine/bios/video.hpp", "src/program/core/startup.hpp",
                             "src/program/viewrun/terminal_mode.hpp", "src/program/platform/gateway.hpp", "tests/support/session.hpp"})
        t.file(file, "");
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
