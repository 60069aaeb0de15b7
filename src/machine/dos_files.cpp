// INT 21h file, directory and search functions over host directories.
#include "machine/dos_kernel.hpp"
#include "machine/machine.hpp"

namespace machine {

void add_file_functions(DosTable&) {}

}  // namespace machine
