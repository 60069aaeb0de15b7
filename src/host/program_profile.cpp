/*
 * Builds the machine's profile from Duodir's names and its terminal start and end sequences.
 */
#include "host/program_profile.hpp"

#include "program/viewrun/terminal_mode.hpp"

namespace host {

machine::ProgramProfile duodir_profile() {
    return {"duodir", "Duodir", std::string(viewrun::TERMINAL_START_SEQUENCE),
            std::string(viewrun::TERMINAL_END_SEQUENCE)};
}

}  // namespace host
