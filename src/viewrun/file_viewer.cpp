#include "viewrun/file_viewer.hpp"

namespace viewrun {

// The viewer comes later; until then View does nothing.
void view_file() {}

}  // namespace viewrun
