// The program's profile as the host entry hands it to the machine and its console.
#pragma once
#include "machine/machine_config.hpp"

namespace host {

// Duodir's name for the machine's messages and the screen, and its /H terminal sequences.
machine::ProgramProfile duodir_profile();

}  // namespace host
