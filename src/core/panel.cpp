/*
 * Finds a window's Panel in the static data by window number.
 */
#include "core/panel.hpp"

namespace core {

Panel& panel(int w) { return platform::at<Panel>(platform::statics().panels[w]); }

}  // namespace core
