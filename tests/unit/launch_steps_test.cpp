// The environment copy and the command tail a launch hands to load and execute.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "program/platform/static_data.hpp"
#include "support/data_segment_fixture.hpp"
#include "program/viewrun/launch_steps.hpp"

namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;

// Lays entries into the environment copy as start-up copies them: each with its NUL, then the
// empty entry, the rest of the copy and the three bytes after it zero.
void set_environment(const std::vector<std::string>& entries) {
    uint8_t* env = statics().environment_copy;
    std::memset(env, 0, ENVIRONMENT_COPY_SIZE + 3);
    size_t at = 0;
    for (const std::string& e : entries) {
        std::memcpy(env + at, e.data(), e.size());
        at += e.size() + 1;
    }
}

Bytes environment() {
    const uint8_t* env = statics().environment_copy;
    return Bytes(env, env + ENVIRONMENT_COPY_SIZE + 3);
}

Bytes laid_out(const std::vector<std::string>& entries) {
    set_environment(entries);
    return environment();
}

TEST(EnvironmentEntries, AddedAfterTheLastEntryOrNotAtAllWhenTheyDoNotFit) {
    testing_support::DataSegmentFixture ds;
    const std::string filler_1010 = "F=" + std::string(1008, 'f');  // its NUL at 1010
    struct Case {
        const char* name;
        std::vector<std::string> before;
        const char* entry;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"after the host's two entries", {"COMSPEC=Z:\\COMMAND.COM", "PATH="}, "PATH=C:\\;D:\\",
         {"COMSPEC=Z:\\COMMAND.COM", "PATH=", "PATH=C:\\;D:\\"}},
        // The entry from 1011 to 1021, its NUL at 1022 and the new empty entry at 1023.
        {"the last byte of the copy taken", {filler_1010}, "PATH=C:\\;DE", {filler_1010, "PATH=C:\\;DE"}},
        {"one byte too many: not added", {filler_1010}, "PATH=C:\\;DEF", {filler_1010}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expected = laid_out(c.after);
        set_environment(c.before);
        viewrun::append_environment_entry(c.entry);
        EXPECT_EQ(environment(), expected);
    }
}

TEST(CommandTail, LengthBlankTextCrAndNul) {
    testing_support::DataSegmentFixture ds;
    struct Case {
        const char* text;
        Bytes tail;
    };
    const Case cases[] = {
        {"", {1, ' ', 13, 0}},
        {"A:DATA", {7, ' ', 'A', ':', 'D', 'A', 'T', 'A', 13, 0}},
        {"/CFOO X Y", {10, ' ', '/', 'C', 'F', 'O', 'O', ' ', 'X', ' ', 'Y', 13, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        viewrun::set_command_tail(c.text);
        const uint8_t* tail = statics().command_tail;
        EXPECT_EQ(Bytes(tail, tail + c.tail.size()), c.tail);
    }
}

}  // namespace
