// The invariants of the panel records, read from the program's data segment on a machine that
// is running it: for tests that check them after every key.
#pragma once
#include <string>

#include "machine/machine.hpp"

namespace testing_support {

// What breaks the panel records' invariants, or "" when they all hold (or the records do not
// exist yet): the panel slots, current_panel, each panel's entries and path, its current entry,
// pointer row and last row, the marks, the entries' names and the path's canonical form.
std::string panel_invariant_fault(const machine::Machine& m);

}  // namespace testing_support
