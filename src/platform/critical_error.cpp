#include "platform/critical_error.hpp"

namespace platform {

// Stand-in until the hook is built.
void install_critical_handler() {}
void critical_error_handler(HandlerRegs&) {}
void remove_critical_handler() {}
int prompt_disk_retry(int, int drive) { return (drive & 0xF0) + 1; }

}  // namespace platform
