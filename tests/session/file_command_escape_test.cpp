// Esc at each question and prompt of the file commands: at a yes/no question it counts as no,
// in a scope menu or at "Destination path? " it ends the command; nothing on the disk changes.
#include <gtest/gtest.h>

#include <string>

#include "file_commands_support.hpp"
#include "path_support.hpp"

namespace {

using namespace testing_support;
using namespace file_commands;

constexpr const char* PROMPT = "Destination path?";

TEST(FileCommandEscape, EscAnswersNoOrEndsTheCommandAndNothingChanges) {
    struct Case {
        const char* name;
        const char* keys;     // from start-up; <screen> where Esc is about to answer
        const char* message;  // what the first snapshot shows
        const char* then;     // what the second shows, if there is one
    };
    // The right panel shows D:\, the pointer is on A.TXT (read-only) with B.TXT marked.
    const std::string start = "<F6>D:\\<Enter><Left><Down><Down><F9><Up>";
    const Case cases[] = {
        {"Copy: the question, then the prompt", "cm<screen><Esc><screen><Esc>", "Copy marked files in C:\\ to D:\\ ?", PROMPT},
        {"Move: the question, then the prompt", "mm<screen><Esc><screen><Esc>", "Move marked files in C:\\ to D:\\ ?", PROMPT},
        {"Backup: the question, then the prompt", "b<screen><Esc><screen><Esc>", "Backup C:\\ to D:\\ ?", PROMPT},
        {"Delete: the scope menu", "d<screen><Esc>", "Marked entries              Current entry              All", nullptr},
        {"Delete: the set question", "dm<screen><Esc>", "Delete   1 marked items from C:\\ ?", nullptr},
        {"Delete: the protection question", "<F9><F9>dmy<screen><Esc>", "C:\\A.TXT is protected. Delete it?", nullptr},
        {"Delete: the current file's question", "dc<screen><Esc>", "Delete C:\\A.TXT ?", nullptr},
        {"Hide: the scope menu", "<S-F3><screen><Esc>", "Marked entries              Current entry              All", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoDrives t;
        t.tree.file("c/SUB/S.TXT", "s");
        make_read_only(t.tree.file("c/A.TXT", "a"));
        t.tree.file("c/B.TXT", "b");
        paths::TreeState before = paths::tree_state(t.tree.root);
        SessionResult r = run_session(t.options(), start + c.keys + "<screen>q");
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(message(r.snapshots.at(0)), c.message);
        if (c.then) {
            EXPECT_EQ(message(r.snapshots.at(1)), c.then) << "Esc at the question counts as no";
        }
        EXPECT_EQ(paths::tree_state(t.tree.root), before);
    }
}

}  // namespace
