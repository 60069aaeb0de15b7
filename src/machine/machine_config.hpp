// How a machine is built: memory, drives, the display adapter.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace machine {

struct DriveMapping {
    char letter = 'C';   // upper case
    std::string host_dir;  // or the FAT image file
    bool image = false;    // host_dir names a FAT image to serve
};

struct DriveGeometry {
    uint16_t cluster_bytes = 0;
    uint16_t total_clusters = 0;
    uint16_t free_clusters = 0;
};

enum class Adapter { Automatic, Colour, Mono };

// What the machine says and sends on the program's behalf, handed over by the host entry.
struct ProgramProfile {
    std::string name;        // the machine's messages begin "name: "; empty: no prefix
    std::string title;       // the program's name where a console shows it on the screen
    std::string mode_start;  // the terminal mode the program's output can enter; once entered,
    std::string mode_end;    // its end goes out however the run ends
};

constexpr uint32_t DEFAULT_MEMORY_PARAGRAPHS = 640 * 64;

struct MachineConfig {
    uint32_t memory_paragraphs = DEFAULT_MEMORY_PARAGRAPHS;
    std::vector<DriveMapping> drives;  // empty: C = working directory, D = host root
    std::map<char, std::string> labels;
    std::map<char, DriveGeometry> geometry;
    Adapter adapter = Adapter::Automatic;
    std::string working_dir;  // host working directory; empty: the process's own
    ProgramProfile profile;
};

}  // namespace machine
