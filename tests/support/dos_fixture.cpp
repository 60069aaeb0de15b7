/*
 * Gives tests a temporary directory as drive C and lets them make INT 21h calls on it. Strings and
 * data are first copied into pool buffers in the data segment, then passed by offset in DX, and
 * each call's resulting registers are kept in last. Searches leave their result in a transfer area
 * that is set once at construction.
 */
#include "support/dos_fixture.hpp"

#include <cstring>

#include "machine/real_memory.hpp"
#include "program/platform/memory_pool.hpp"

namespace testing_support {

using namespace platform;

// tweak runs after the defaults, so it can replace them, and before the machine is built from the
// configuration.
DosFixture::DosFixture(const std::function<void(machine::MachineConfig&)>& tweak, const std::string& keys) {
    machine::MachineConfig config;
    config.working_dir = tree.root.string();
    config.drives = {{'C', tree.root.string()}};
    if (tweak) tweak(config);
    ds = std::make_unique<DataSegmentFixture>(keys, config);
    dta = ds->near_buffer(128);
    // Function 1Ah makes the buffer the disk transfer area, where the find calls put their
    // results.
    call(0x1A00, 0, 0, dta);
}

// The flags are cleared first so that a carry left by an earlier call is not taken for a failure
// of this one.
DosRegs DosFixture::call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t si, uint16_t di) {
    DosRegs& r = dos_regs();
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.si = si;
    r.di = di;
    r.flags = 0;
    call_interrupt(0x21);
    last = dos_regs();
    return last;
}

char* DosFixture::c_text(const std::string& s) { return text_at(text(s), static_cast<uint32_t>(s.size() + 1)); }

// The copy includes the closing zero that DOS needs at the end of a path. The caller frees the
// buffer.
Near DosFixture::text(const std::string& s) {
    Near p = ds->near_buffer(static_cast<uint16_t>(s.size() + 1));
    std::memcpy(text_at(p, static_cast<uint32_t>(s.size() + 1)), s.c_str(), s.size() + 1);
    return p;
}

uint8_t DosFixture::dta_byte(int offset) const { return bytes_at(dta, 128)[offset]; }

FindRow DosFixture::found() const {
    const uint8_t* d = bytes_at(dta, 128);
    FindRow row;
    row.attributes = d[0x15];
    row.time = static_cast<uint16_t>(d[0x16] | (d[0x17] << 8));
    row.date = static_cast<uint16_t>(d[0x18] | (d[0x19] << 8));
    // Values are stored low byte first. The top byte is widened to unsigned before the shift,
    // since shifting 80h or more by 24 would overflow an int.
    row.size = static_cast<uint32_t>(d[0x1A] | (d[0x1B] << 8) | (d[0x1C] << 16)) | (static_cast<uint32_t>(d[0x1D]) << 24);
    row.name = reinterpret_cast<const char*>(d + 0x1E);
    return row;
}

std::vector<FindRow> DosFixture::find_all(const std::string& pattern, uint16_t mask) {
    std::vector<FindRow> rows;
    Near p = text(pattern);
    // 4Eh finds the first match and 4Fh each further one, until a call fails. Every row is copied
    // out before the next call overwrites the transfer area.
    for (call(0x4E00, 0, mask, p); !failed(); call(0x4F00)) rows.push_back(found());
    pool_free(p);
    return rows;
}

std::vector<std::string> DosFixture::names(const std::string& pattern, uint16_t mask) {
    std::vector<std::string> out;
    for (const FindRow& r : find_all(pattern, mask)) out.push_back(r.name);
    return out;
}

int DosFixture::open(const std::string& path, uint8_t mode) {
    Near p = text(path);
    call(static_cast<uint16_t>(0x3D00 | mode), 0, 0, p);
    pool_free(p);
    // The handle comes from the saved registers, so freeing the path first does not disturb it.
    return failed() ? -1 : static_cast<int>(last.ax);
}

int DosFixture::create(const std::string& path, uint16_t attributes) {
    Near p = text(path);
    call(0x3C00, 0, attributes, p);
    pool_free(p);
    return failed() ? -1 : static_cast<int>(last.ax);
}

int DosFixture::write(int handle, const std::string& bytes) {
    // One byte more than the data keeps the request above zero for an empty write.
    Near p = ds->near_buffer(static_cast<uint16_t>(bytes.size() + 1));
    std::memcpy(text_at(p, static_cast<uint32_t>(bytes.size() + 1)), bytes.data(), bytes.size());
    call(0x4000, static_cast<uint16_t>(handle), static_cast<uint16_t>(bytes.size()), p);
    pool_free(p);
    return failed() ? -1 : static_cast<int>(last.ax);
}

std::string DosFixture::read_all(int handle) {
    std::string out;
    Near p = ds->near_buffer(512);
    for (;;) {
        // AX is the number of bytes read, and zero means the end of the file. A file of 1300 bytes
        // gives 512, 512, 276 and then 0. A failed read also ends the loop, and what was read so
        // far is returned.
        call(0x3F00, static_cast<uint16_t>(handle), 512, p);
        if (failed() || last.ax == 0) break;
        out.append(text_at(p, 512), last.ax);
    }
    pool_free(p);
    return out;
}

void DosFixture::close(int handle) { call(0x3E00, static_cast<uint16_t>(handle)); }

}  // namespace testing_support
