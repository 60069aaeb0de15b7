#include "program/platform/critical_error.hpp"

#include "program/platform/data_segment.hpp"
#include "program/prompts/messages.hpp"

namespace platform {

namespace {

using machine::CRITICAL_DRIVE_NOT_READY;
// A CRC error, a seek error and the codes past the printer's (write fault, read fault,
// general failure), which the prompt calls an I/O error.
constexpr int CRITICAL_CRC_ERROR = 4, CRITICAL_SEEK_ERROR = 6, CRITICAL_OUT_OF_PAPER = 9;
// The drive number's low nibble: 0 is A, 1 is B; above B no prompt is given.
constexpr uint8_t DRIVE_NUMBER_MASK = 0x0F;
constexpr int LAST_FLOPPY = 1;

// The program's data area recorded at install time: DOS enters the handler with registers of
// its own, and the prompt works on the program's data.
uint16_t g_data_area = 0;

}  // namespace

void install_critical_handler() {
    g_data_area = data_segment();
    machine::FarPtr previous = get_interrupt_vector(CRITICAL_ERROR_VECTOR);
    set_interrupt_vector(PREVIOUS_HANDLER_VECTOR, previous);
    set_interrupt_vector(CRITICAL_ERROR_VECTOR, register_interrupt_handler(critical_error_handler));
}

void critical_error_handler(HandlerRegs& regs) {
    const HandlerRegs saved = regs;
    bool pass_on = (regs.ah() & machine::CRITICAL_NOT_A_DISK) || (regs.al() & DRIVE_NUMBER_MASK) > LAST_FLOPPY ||
                   (regs.di & 0x0F) != CRITICAL_DRIVE_NOT_READY;
    if (pass_on) {
        issue_interrupt(PREVIOUS_HANDLER_VECTOR, regs);
        uint8_t answer = regs.al();
        regs = saved;
        regs.set_al(answer);
        return;
    }
    if (data_segment() != g_data_area) attach_data_segment(current_machine(), g_data_area);
    prompt_disk_retry(CRITICAL_DRIVE_NOT_READY, regs.al());
    regs = saved;
    regs.set_al(machine::CRITICAL_RETRY);
}

void remove_critical_handler() {
    set_interrupt_vector(CRITICAL_ERROR_VECTOR, get_interrupt_vector(PREVIOUS_HANDLER_VECTOR));
}

int prompt_disk_retry(int code, int drive) {
    bool drive_a = (drive & DRIVE_NUMBER_MASK) == 0, drive_b = (drive & DRIVE_NUMBER_MASK) == 1;
    const char* text = nullptr;
    if (code == CRITICAL_DRIVE_NOT_READY) {
        if (drive_a) text = "Install disk in drive A: - ";
        if (drive_b) text = "Install disk in drive B: - ";
    } else if (code == CRITICAL_CRC_ERROR || code == CRITICAL_SEEK_ERROR || code > CRITICAL_OUT_OF_PAPER) {
        text = drive_a ? "I/O error on drive A, replace diskette - " : "I/O error on drive B, replace diskette - ";
    }
    if (text) prompts::message_and_wait(text);
    return (drive & 0xF0) + 1;
}

}  // namespace platform
