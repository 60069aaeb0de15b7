// The host entry: parse the command line, build the machine, run Duodir on it, and turn its
// end into an exit status.
#include <fstream>
#include <iostream>
#include <memory>

#include "host/command_line.hpp"
#include "host/run.hpp"
#include "machine/console/headless_console.hpp"
#include "machine/console/terminal_console.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    host::ParseResult parsed = host::parse_command_line(args);
    if (!parsed.options) {
        std::cerr << "duodir: " << parsed.error << "\n" << "Try 'duodir --help'.\n";
        return 2;
    }
    const host::HostOptions& options = *parsed.options;
    if (options.show_help) {
        std::cout << host::usage_text();
        return 0;
    }
    if (options.show_version) {
        std::cout << host::version_text();
        return 0;
    }

    std::unique_ptr<machine::Console> console;
    std::ifstream key_file;
    if (options.keys_file) {
        std::istream* keys = &std::cin;
        if (*options.keys_file != "-") {
            key_file.open(*options.keys_file, std::ios::binary);
            if (!key_file) {
                std::cerr << "duodir: cannot read the key script " << *options.keys_file << "\n";
                return 2;
            }
            keys = &key_file;
        }
        try {
            console = std::make_unique<machine::HeadlessConsole>(*keys, options.screen_file.value_or(""), nullptr);
        } catch (const std::exception& e) {
            std::cerr << "duodir: " << e.what() << "\n";
            return 2;
        }
    } else {
        console = machine::make_terminal_console();
        if (!console) return 1;
    }

    host::RunOutcome outcome = host::run_duodir(options, *console);
    console.reset();
    if (!outcome.result.message.empty()) std::cerr << outcome.result.message << "\n";
    if (!outcome.notes.empty()) std::cerr << outcome.notes;
    return outcome.result.status;
}
