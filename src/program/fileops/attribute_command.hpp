// Hide, Un_hide, Protect and Un_protect (Shift-F3 to Shift-F6): one attribute bit set or
// cleared on entries of the current panel, their rows redrawn in place.
#pragma once

namespace fileops {

void attribute_command(int key);

}  // namespace fileops
