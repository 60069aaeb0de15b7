// Helpers for session tests of paths: a tree of three drives with a directory beside them,
// the titles and message line of a snapshot, and the host state of a directory tree.
#pragma once
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "listing_support.hpp"
#include "support/session.hpp"

namespace paths {

namespace fs = std::filesystem;

constexpr uint8_t PLAIN_ROW = 0x17;   // normal text on the blue background
constexpr uint8_t MARKED_ROW = 0x70;

// C: README (read-only, hidden), B.TXT, Makefile, the directories OTHER, SUB and SUB/DEEP, SUB/F.TXT, and OUT, a
// link to the directory OUTSIDE beside the drives, which holds SECRET; D: WORK/W.TXT; E: empty.
struct Drives {
    testing_support::TempTree tree;
    Drives() {
        // README is read-only and hidden, and dated, so that a rename can be seen to keep all three.
        fs::path readme = tree.file("c/README", "read me");
        listing::set_mtime(readme, 1991, 6, 5, 14, 30);
        listing::set_dos_attributes(readme, "0x22");
        fs::permissions(readme, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        tree.file("c/B.TXT", "bee");
        tree.file("c/Makefile", "all:");
        tree.dir("c/OTHER");
        tree.file("c/SUB/F.TXT", "eff");
        tree.dir("c/SUB/DEEP");
        tree.file("d/WORK/W.TXT", "double-u");
        tree.dir("e");
        tree.file("OUTSIDE/SECRET", "no");
        fs::create_directory_symlink(tree.root / "OUTSIDE", tree.root / "c/OUT");
    }
    fs::path c() const { return tree.root / "c"; }
    fs::path d() const { return tree.root / "d"; }
    // Options for the three drives, started in cwd below C's root.
    host::HostOptions options(const std::string& cwd = "", const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {"--drive", "C=" + c().string(), "--drive", "D=" + d().string(),
                                         "--drive", "E=" + (tree.root / "e").string()};
        args.insert(args.end(), more.begin(), more.end());
        host::HostOptions o = testing_support::options_from(args);
        o.config.working_dir = (c() / cwd).string();
        return o;
    }
};

inline std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
}

// The path title of window 1 or 2, and the text of its top frame row (label or drive).
inline std::string title(const machine::Snapshot& s, int w) {
    return trimmed(listing::cells(s, 1, listing::panel_left(w) + 1, 37));
}
inline std::string label(const machine::Snapshot& s, int w) {
    return trimmed(listing::cells(s, 0, listing::panel_left(w) + 1, 37));
}
// The message line (screen row 24) without its blanks.
using testing_support::message;

inline bool anywhere(const testing_support::SessionResult& r, const std::string& text) {
    for (const machine::Snapshot& s : r.snapshots)
        for (const std::string& row : s.rows)
            if (row.find(text) != std::string::npos) return true;
    return false;
}

// Every entry below root by its host path: kind, contents, mtime, mode and DOS attributes.
using TreeState = std::map<std::string, std::string>;
inline TreeState tree_state(const fs::path& root) {
    TreeState out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        struct stat st{};
        ::lstat(p.c_str(), &st);
        std::string what = S_ISDIR(st.st_mode) ? "dir" : S_ISLNK(st.st_mode) ? "link" : "file";
        if (S_ISREG(st.st_mode)) {
            std::ifstream f(p, std::ios::binary);
            what += " " + std::string(std::istreambuf_iterator<char>(f), {});
        }
        char attrs[32] = {};
        ssize_t n = ::lgetxattr(p.c_str(), "user.DOSATTRIB", attrs, sizeof attrs - 1);
        what += " mtime " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                " mode " + std::to_string(st.st_mode) + " attrib " + (n > 0 ? std::string(attrs, size_t(n)) : "-");
        if (S_ISDIR(st.st_mode)) what = "dir mode " + std::to_string(st.st_mode);
        out[fs::relative(p, root).string()] = what;
        if (S_ISLNK(st.st_mode)) it.disable_recursion_pending();
    }
    return out;
}

}  // namespace paths
