// The video BIOS (INT 10h) and the equipment list (INT 11h) over the machine's text screen.
#pragma once
#include "machine/registers.hpp"

namespace machine {

struct Machine;

void bios_video(Machine& m, Regs& regs);
void bios_equipment(Machine& m, Regs& regs);

}  // namespace machine
