// The manual page against the real binary: it lists the options and DOS switches that
// `duodir --help` lists, and groff renders it without a warning.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/shell_command.hpp"

namespace {

using testing_support::run_shell_command;

const std::string MAN_PAGE = std::string(DUODIR_SOURCE_DIR) + "/duodir.1";

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> matches(const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        found.insert((*it)[1].str());
    return found;
}

// The lines of a man page section, from its .SH line to the next, with \- read as -.
std::string section(const std::string& page, const std::string& name) {
    std::istringstream lines(page);
    std::string line, body;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH", 0) == 0) {
            inside = line == ".SH " + name || line == ".SH \"" + name + "\"";
            continue;
        }
        if (inside) body += std::regex_replace(line, std::regex(R"(\\-)"), "-") + "\n";
    }
    return body;
}

// The tags of a section's .TP paragraphs: the line after each .TP.
std::string tags(const std::string& body) {
    std::istringstream lines(body);
    std::string line, out;
    bool next_is_tag = false;
    while (std::getline(lines, line)) {
        if (next_is_tag) out += line + "\n";
        next_is_tag = line.rfind(".TP", 0) == 0;
    }
    return out;
}

TEST(ManPage, ListsTheOptionsAndSwitchesOfHelp) {
    testing_support::CommandOutput help = run_shell_command("'" + std::string(DUODIR_BINARY) + "' --help");
    ASSERT_EQ(help.status, 0);
    std::string page = read_text(MAN_PAGE);
    ASSERT_FALSE(page.empty()) << MAN_PAGE;

    const std::regex option(R"((--[a-z][a-z-]*))");
    std::set<std::string> help_options = matches(help.output, option);
    EXPECT_GE(help_options.size(), 10u) << help.output;
    EXPECT_EQ(matches(tags(section(page, "OPTIONS")), option), help_options);

    const std::regex dos_switch(R"((/[A-Z])\b)");
    std::string help_switches = help.output.substr(help.output.find("DOS switches:"));
    EXPECT_EQ(matches(tags(section(page, "DOS SWITCHES")), dos_switch), matches(help_switches, dos_switch));
}

TEST(ManPage, RendersWithoutWarnings) {
    testing_support::CommandOutput rendered =
        run_shell_command("groff -ww -mandoc -Tutf8 '" + MAN_PAGE + "' 2>&1 >/dev/null; echo status=$?");
    EXPECT_EQ(rendered.output, "status=0\n");
}

}  // namespace
