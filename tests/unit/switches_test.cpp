/*
 * Checks how the command tail is turned into switch settings and an editor command, and how much
 * memory the program needs to start. The switch tests go through scan(), which builds the tail,
 * has it scanned and then upper-cases the editor command.
 */
#include <gtest/gtest.h>

#include <string>

#include "program/core/startup.hpp"
#include "program/core/switches.hpp"

namespace {

using namespace core;

struct Scanned {
    SwitchSettings settings;
    std::string editor;
};

Scanned scan(const std::string& text) {
    unsigned char tail[130] = {};
    // The tail starts with its length, followed by the characters from index 1. The array leaves
    // room for 129 of them.
    tail[0] = static_cast<unsigned char>(text.size());
    for (size_t i = 0; i < text.size(); ++i) tail[i + 1] = static_cast<unsigned char>(text[i]);
    char editor[70];
    // The editor buffer is not initialised, so scan_switches has to terminate it even when there
    // is no /E.
    Scanned s{scan_switches(tail, editor), {}};
    upper_case_letters(editor);
    s.editor = editor;
    return s;
}

TEST(Switches, TableOfTails) {
    struct Case {
        const char* name;
        const char* tail;
        bool mono, home, hp;
        const char* editor;
    };
    // /E takes the rest of the tail and adds a blank, but the rest is still searched for switches:
    // the /r after the editor's name sets return_home.
    const Case cases[] = {
        {"empty tail", "", false, false, false, ""},
        {"no switches", " HELLO", false, false, false, ""},
        {"lower and upper case alike", " /m /R /h", true, true, true, ""},
        {"a letter without its slash does nothing", " M R H E", false, false, false, ""},
        {"/E last gives a single blank", " /M /E", true, false, false, " "},
        {"/E takes the rest, upper-cased, and a /R after it counts too", " /M /ED:\\ED.EXE -x /r",
         true, true, false, "D:\\ED.EXE -X /R "},
        {"the example of the monochrome editor", " /M /ED:\\ED.EXE -x", true, false, false, "D:\\ED.EXE -X "},
        {"only the first /E counts", " /eVI /eEMACS", false, false, false, "VI /EEMACS "},
        {"a slash at the very end", " /", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scanned s = scan(c.tail);
        EXPECT_EQ(s.settings.monochrome, c.mono);
        EXPECT_EQ(s.settings.return_home, c.home);
        EXPECT_EQ(s.settings.hp_terminal, c.hp);
        EXPECT_EQ(s.editor, c.editor);
    }
}

TEST(Switches, EditorCommandKeepsAtMost68Characters) {
    std::string long_command(100, 'v');
    Scanned s = scan(" /E" + long_command);
    // 68 characters, the added blank and the terminator fill the 70 bytes of the buffer exactly.
    EXPECT_EQ(s.editor, std::string(68, 'V') + " ");
}

TEST(MemoryCheck, TwelveThousandStartsElevenThousandNineHundredNinetyNineRefuses) {
    EXPECT_TRUE(pool_size_sufficient(12000));
    EXPECT_FALSE(pool_size_sufficient(11999));
    EXPECT_EQ(pool_size_for(0xFFF8, 0x0700), 0xFFF8 - 1024 - 0x0700);
    // The pool is the first value less 1024 and less the second, which leaves 11999 here, one byte
    // under the limit.
    EXPECT_FALSE(pool_size_sufficient(pool_size_for(0x0700 + 1024 + 11999, 0x0700)));
}

}  // namespace
