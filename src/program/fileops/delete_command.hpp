// Delete: the marked files, all files or the current entry of the current panel; the
// deleted entries leave its list at once, without a new directory read.
#pragma once

namespace fileops {

void delete_command();

}  // namespace fileops
