// The two halves' boundary, read from the sources' #include lines: the machine includes only
// machine headers, and of the program only src/platform includes machine headers (the host
// entry and the tests may use both halves).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path SOURCES = fs::path(DUODIR_SOURCE_DIR) / "src";
// The program's folders besides src/platform, which alone of them talks to the machine.
const std::vector<std::string> PROGRAM_FOLDERS = {"core", "screen", "dirmodel", "panels",
                                                  "prompts", "fileops", "viewrun", "help"};

// The quoted includes of a file, as "line: text".
std::vector<std::pair<int, std::string>> quoted_includes(const fs::path& file) {
    std::vector<std::pair<int, std::string>> found;
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        size_t hash = line.find_first_not_of(" \t");
        if (hash == std::string::npos || line.compare(hash, 1, "#") != 0) continue;
        size_t word = line.find_first_not_of(" \t", hash + 1);
        if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
        size_t open = line.find('"', word), close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos) found.push_back({number, line.substr(open + 1, close - open - 1)});
    }
    return found;
}

// Every include a folder's sources make that breaks the rule, as "file:line: include".
template <class Allowed>
std::vector<std::string> breaches(const fs::path& folder, Allowed allowed) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        for (const auto& [line, included] : quoted_includes(entry.path()))
            if (!allowed(included))
                out.push_back(fs::relative(entry.path(), SOURCES).string() + ":" + std::to_string(line) + ": " +
                              included);
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

bool is_machine_header(const std::string& included) { return included.rfind("machine/", 0) == 0; }

TEST(IncludeBoundary, TheMachineIncludesOnlyMachineHeaders) {
    std::vector<std::string> found = breaches(SOURCES / "machine", is_machine_header);
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(IncludeBoundary, OnlyPlatformOfTheProgramIncludesMachineHeaders) {
    for (const std::string& folder : PROGRAM_FOLDERS) {
        SCOPED_TRACE(folder);
        std::vector<std::string> found =
            breaches(SOURCES / folder, [](const std::string& included) { return !is_machine_header(included); });
        EXPECT_TRUE(found.empty()) << joined(found);
    }
}

// A folder the table above does not know would escape the check.
TEST(IncludeBoundary, EverySourceFolderIsKnown) {
    for (const auto& entry : fs::directory_iterator(SOURCES)) {
        if (!entry.is_directory()) continue;
        std::string name = entry.path().filename().string();
        bool known = name == "machine" || name == "platform" || name == "host" ||
                     std::find(PROGRAM_FOLDERS.begin(), PROGRAM_FOLDERS.end(), name) != PROGRAM_FOLDERS.end();
        EXPECT_TRUE(known) << "src/" << name << " belongs to neither half";
    }
}

}  // namespace
