/*
 * Finds a window's panel record through the reference held for it in the static data.
 */
#include "program/core/panel.hpp"

namespace core {

Panel& panel(int w) { return platform::at<Panel>(platform::table_entry(platform::statics().panels, w, "panel")); }

}  // namespace core
