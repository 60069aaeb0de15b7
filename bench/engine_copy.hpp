// The copy engine as Copy runs it, for the copy benchmarks: a headless machine's windows laid
// out for the progress line, then for each name the space check, the progress line and
// copy_file.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "program/dirmodel/dir_entry.hpp"
#include "program/fileops/copy_engine.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/messages.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"

namespace bench_copy {

// After the machine is built: the transfer area and the window the progress line goes to.
inline void lay_out_windows() {
    dirmodel::set_transfer_area();
    screen::init_windows();
    screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
}

// Copies each name, every one of size bytes, from C:\ into destination (a DOS directory with
// its closing backslash); false at the first that fails.
inline bool copy_names(const char* destination, const std::vector<std::string>& names, uint32_t size) {
    using namespace platform;
    StackFrame source(4), target(static_cast<uint16_t>(std::strlen(destination) + 1)), name(16),
        line(fileops::TEXT_BUFFER_SIZE);
    string_append(source.text(), "C:\\");
    string_append(target.text(), destination);
    dirmodel::DirEntry entry{};
    entry.size_low = static_cast<uint16_t>(size);
    entry.size_high = static_cast<uint16_t>(size >> 16);
    for (const std::string& n : names) {
        name.text()[0] = 0;
        string_append(name.text(), n.c_str());
        if (!fileops::check_destination_space(target.text(), entry)) return false;
        line.text()[0] = 0;
        prompts::show_message(string_append(line.text(), "Copying ", name.text()));
        if (!fileops::copy_file(source.text(), name.text(), 0x5A21, 0x6000, target.text())) return false;
    }
    return true;
}

}  // namespace bench_copy
