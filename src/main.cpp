// The host entry: parse the command line, check and open what the run needs, build the
// machine, run Duodir on it, and turn its end into an exit status.
#include <exception>
#include <iostream>
#include <memory>

#include "host/command_line.hpp"
#include "host/program_profile.hpp"
#include "host/run.hpp"
#include "host/run_setup.hpp"
#include "machine/console/headless_console.hpp"
#include "machine/console/terminal_console.hpp"
#include "machine/console/terminal_rescue.hpp"
#include "machine/escaped_text.hpp"

namespace {

// One line on standard error. Whatever bytes it holds (an option's value, a key script's
// token, a file name), the terminal shows them escaped and does nothing they could ask of it.
void error_line(const std::string& text) { std::cerr << machine::escaped_text(text) << "\n"; }

int run_main(const std::vector<std::string>& args) {
    host::ParseResult parsed = host::parse_command_line(args);
    if (!parsed.options) {
        error_line("duodir: " + parsed.error + "; try 'duodir --help'");
        return 2;
    }
    host::HostOptions& options = *parsed.options;
    if (options.show_help) {
        std::cout << host::usage_text();
        return 0;
    }
    if (options.show_version) {
        std::cout << host::version_text();
        return 0;
    }

    host::RunFiles files;
    if (std::string refused = host::set_up_run(options, files); !refused.empty()) {
        error_line("duodir: " + refused);
        return 2;
    }
    std::unique_ptr<machine::Console> console;
    machine::HeadlessConsole* headless = nullptr;
    if (files.keys) {
        machine::HeadlessOutputs outputs;
        outputs.screen = std::move(files.screen);
        outputs.screen_name = options.screen_file.value_or("");
        auto made = std::make_unique<machine::HeadlessConsole>(*files.keys, std::move(outputs));
        // Ended by a signal, a headless run leaves no half-written copy either.
        machine::terminal_rescue::install_without_terminal();
        headless = made.get();
        console = std::move(made);
    } else {
        std::string refused;
        console = machine::make_terminal_console(host::duodir_profile(), options.title, refused);
        if (!console) {
            error_line("duodir: " + refused);
            return 1;
        }
    }

    host::RunOutcome outcome = host::run_duodir(options, *console, std::move(files.cwd_file));
    if (headless) {
        std::string error = headless->close_screen();
        if (!error.empty() && outcome.result.status == 0) outcome.result = {1, "duodir: " + error};
    }
    console.reset();
    if (!outcome.result.message.empty()) error_line(outcome.result.message);
    // Lines the machine made, each name in them escaped already.
    if (!outcome.notes.empty()) std::cerr << outcome.notes;
    return outcome.result.status;
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever escapes the run is one line and status 1, never an abort.
    try {
        return run_main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        error_line(std::string("duodir: internal error: ") + e.what());
    } catch (...) {
        std::cerr << "duodir: internal error\n";
    }
    return 1;
}
