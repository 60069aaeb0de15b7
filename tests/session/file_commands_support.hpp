// Helpers for session tests of the file commands: the message line, the host files of a
// directory and their contents, read-only host files.
#pragma once
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listing_support.hpp"
#include "support/session.hpp"

namespace file_commands {

using Names = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

constexpr int MESSAGE_ROW = 24;
constexpr uint8_t MARKED_ROW = 0x70;
constexpr uint8_t PLAIN_ROW = 0x17;

// The bottom row (a message from column 1, or a menu from column 0), outer blanks dropped.
using testing_support::message;

// Every regular file under dir (below the tree's root) by its host path relative to dir, with
// its contents.
inline std::map<std::string, std::string> host_files(const testing_support::TempTree& tree,
                                                     const std::string& dir = "") {
    std::map<std::string, std::string> out;
    std::filesystem::path base = tree.root / dir;
    for (const auto& e : std::filesystem::recursive_directory_iterator(base)) {
        if (!e.is_regular_file()) continue;
        std::string rel = std::filesystem::relative(e.path(), tree.root).string();
        out[std::filesystem::relative(e.path(), base).string()] = tree.read(rel);
    }
    return out;
}

// The message line of each snapshot but the last, one expected text for each.
inline void expect_messages(const testing_support::SessionResult& r, const std::vector<std::string>& messages) {
    ASSERT_EQ(r.snapshots.size(), messages.size() + 1);
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(message(r.snapshots[i]), messages[i]) << "snapshot " << i;
}

inline void make_read_only(const std::filesystem::path& p) { ::chmod(p.c_str(), 0444); }
inline bool is_read_only(const std::filesystem::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

// The S, H and R flags at the end of list row r.
inline std::string flags(const machine::Snapshot& s, int r, int window = 1) {
    return listing::entry_row(s, r, window).substr(32, 3);
}

// The DOS attribute bits the host keeps for p in user.DOSATTRIB, or -1 when it has none.
inline int host_dos_attributes(const std::filesystem::path& p) {
    char text[32] = {};
    ssize_t n = ::getxattr(p.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
    if (n <= 0) return -1;
    return static_cast<int>(std::strtol(text, nullptr, 16));
}

// The archive bit as the host keeps it: without user.DOSATTRIB a file has it.
inline bool host_archive(const std::filesystem::path& p) {
    int a = host_dos_attributes(p);
    return a < 0 || (a & 0x20);
}

// Drives C and D on the directories c and d of one tree; the session starts in C's root.
struct TwoDrives {
    testing_support::TempTree tree;
    TwoDrives() {
        tree.dir("c");
        tree.dir("d");
    }
    std::filesystem::path c() const { return tree.root / "c"; }
    std::filesystem::path d() const { return tree.root / "d"; }
    host::HostOptions options(const std::vector<std::string>& more = {}, const std::string& d_dir = "d") const {
        std::vector<std::string> args = {"--drive", "C=" + c().string(), "--drive", "D=" + (tree.root / d_dir).string()};
        args.insert(args.end(), more.begin(), more.end());
        host::HostOptions o = testing_support::options_from(args);
        o.config.working_dir = c().string();
        return o;
    }
};

// Keys in parts, with an action on the host run just before the program reads the first key
// of a part: the script is read only as far as the program asks for keys.
struct ScriptPart {
    std::function<void()> before;
    std::string keys;
};

class PartedScript : public std::streambuf {
  public:
    explicit PartedScript(std::vector<ScriptPart> parts) : parts_(std::move(parts)) {}

  protected:
    int_type underflow() override {
        while (part_ < parts_.size() && at_ == parts_[part_].keys.size()) {
            ++part_;
            at_ = 0;
            started_ = false;
        }
        if (part_ == parts_.size()) return traits_type::eof();
        if (!started_) {
            started_ = true;
            if (parts_[part_].before) parts_[part_].before();
        }
        current_ = parts_[part_].keys[at_++];
        setg(&current_, &current_, &current_ + 1);
        return traits_type::to_int_type(current_);
    }

  private:
    std::vector<ScriptPart> parts_;
    size_t part_ = 0, at_ = 0;
    bool started_ = false;
    char current_ = 0;
};

inline testing_support::SessionResult run_parted_session(const host::HostOptions& options,
                                                         std::vector<ScriptPart> parts) {
    PartedScript buffer(std::move(parts));
    std::istream script(&buffer);
    return testing_support::run_session(options, script);
}

}  // namespace file_commands
