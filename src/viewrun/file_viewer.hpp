// View: the current file as a text or hex dump.
#pragma once

namespace viewrun {

void view_file();

}  // namespace viewrun
