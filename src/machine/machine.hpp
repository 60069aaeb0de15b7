// The stood-in IBM PC with MS-DOS: memory, interrupt vectors, the BIOS, the DOS kernel and a
// console. A machine is a value that a run builds fresh; nothing in it is global.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/bios/video_state.hpp"
#include "machine/console/console.hpp"
#include "machine/dos/dos_state.hpp"
#include "machine/drivefs/drive_state.hpp"
#include "machine/machine_config.hpp"
#include "machine/real_memory.hpp"
#include "machine/registers.hpp"

namespace machine {

struct Machine;
using Handler = std::function<void(Machine&, Regs&)>;

// Segment of the program segment prefix, as on a 640 KB PC running DOS.
constexpr uint16_t PSP_SEGMENT = 0x1000;
// Handlers get far addresses in segments of their own from here up, as ROM code has.
constexpr uint16_t HANDLER_SEGMENT_BASE = 0xF100;

struct ProgramBlock {
    uint16_t psp_segment = 0;
    uint16_t data_segment = 0;
    uint16_t environment_segment = 0;
    uint16_t block_end = 0;  // first paragraph past the program's memory block
};

struct Machine {
    MachineConfig config;
    RealMemory memory;
    Console* console = nullptr;  // not owned
    VideoState video;
    std::optional<uint8_t> pending_scan;  // second half of an extended key for function 08h
    std::vector<Handler> handlers;        // index i has the far address HANDLER_SEGMENT_BASE+i:0
    DosState dos;
    DriveState drives;
    ProgramBlock program;
    std::string command_tail;  // the program's, as the host command line gave it, in its typed case
    bool monochrome = false;  // what INT 11h reports
};

// Builds a machine: memory of the configured size with low memory laid out, the vector table
// with the default handlers, the BIOS, the drive table.
void machine_init(Machine& m, const MachineConfig& config, Console& console);

// An interrupt issued by the program (through the gateway or directly).
void interrupt(Machine& m, uint8_t number, Regs& regs);

// The program's direct interface: vectors and handlers.
FarPtr register_handler(Machine& m, Handler handler);
FarPtr get_vector(const Machine& m, uint8_t number);
void set_vector(Machine& m, uint8_t number, FarPtr address);
// Calls the handler a vector names (the machine raising 23h or 24h, the program issuing 90h).
void call_vector(Machine& m, uint8_t number, Regs& regs);

// The program's memory block: INT 21h function 4Ah. Returns 0 or a DOS error code; on error
// max_paragraphs is the largest size the block could have.
uint16_t resize_block(Machine& m, uint16_t segment, uint16_t paragraphs, uint16_t& max_paragraphs);

// A message of the machine's for standard error, begun with the program's name.
std::string program_message(const Machine& m, const std::string& text);

// The console as the program sees it.
void console_output(Machine& m, std::string_view bytes);
void note_video_use(Machine& m);

}  // namespace machine
