/*
 * Turns a fault's description into a ProgramEnd carrying status 1.
 */
#include "machine/internal_error.hpp"

namespace machine {

void internal_error(const std::string& what) { throw ProgramEnd{1, "internal error: " + what}; }

}  // namespace machine
