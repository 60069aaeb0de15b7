// The critical-error hook: a not-ready drive A or B becomes a prompt on the message line and
// a retry; every other critical error goes to the handler that was there before (vector 90h).
#pragma once
#include "machine/critical_error_codes.hpp"
#include "program/platform/machine_link.hpp"

namespace platform {

using machine::CRITICAL_ERROR_VECTOR;
// Where the hook keeps the handler it replaced.
constexpr uint8_t PREVIOUS_HANDLER_VECTOR = 0x90;

void install_critical_handler();
void critical_error_handler(HandlerRegs& regs);
void remove_critical_handler();
int prompt_disk_retry(int code, int drive);

}  // namespace platform
