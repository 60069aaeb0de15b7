// INT 21h 4Eh/4Fh find first and next, and 11h, the FCB search for the volume label. The
// search's state lives in the DTA's reserved bytes, as in DOS: the drive, the template, the
// attribute mask, the position in the directory and the directory's number (with the
// generation of its listing the position counts in), so find-next works from the DTA alone;
// what the position and number mean is the drive's file system's.
#include <algorithm>
#include <cstring>

#include "machine/dos/dos_kernel.hpp"
#include "machine/dosdefs/attribute_bits.hpp"
#include "machine/drivefs/drive_fs.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr uint32_t DTA_DRIVE = 0x00, DTA_TEMPLATE = 0x01, DTA_MASK = 0x0C, DTA_POSITION = 0x0D;
constexpr uint32_t DTA_DIRECTORY = 0x11, DTA_GENERATION = 0x14;  // a 3-byte number, then 1 byte
constexpr uint32_t DTA_ATTRIBUTE = 0x15, DTA_TIME = 0x16, DTA_DATE = 0x18, DTA_SIZE = 0x1A, DTA_NAME = 0x1E;
constexpr uint32_t DTA_NAME_BYTES = 13;

uint32_t dta(const Machine& m) { return linear(m.dos.transfer_area.segment, m.dos.transfer_area.offset); }

void write_long(Machine& m, uint32_t at, uint32_t v) {
    write_word(m.memory, at, static_cast<uint16_t>(v));
    write_word(m.memory, at + 2, static_cast<uint16_t>(v >> 16));
}
uint32_t read_long(const Machine& m, uint32_t at) {
    return read_word(m.memory, at) | (static_cast<uint32_t>(read_word(m.memory, at + 2)) << 16);
}

void write_found(Machine& m, const FoundEntry& f) {
    uint32_t at = dta(m);
    write_byte(m.memory, at + DTA_ATTRIBUTE, f.attributes);
    write_word(m.memory, at + DTA_TIME, f.time);
    write_word(m.memory, at + DTA_DATE, f.date);
    write_long(m, at + DTA_SIZE, f.size);
    uint8_t name[DTA_NAME_BYTES] = {};
    std::memcpy(name, f.name.data(), std::min<size_t>(f.name.size(), DTA_NAME_BYTES - 1));
    copy_in(m.memory, at + DTA_NAME, name, DTA_NAME_BYTES);
}

void write_state(Machine& m, const SearchState& s) {
    uint32_t at = dta(m);
    write_byte(m.memory, at + DTA_DRIVE, static_cast<uint8_t>(s.drive + 1));
    copy_in(m.memory, at + DTA_TEMPLATE, s.pattern.bytes.data(), 11);
    write_byte(m.memory, at + DTA_MASK, s.mask);
    write_long(m, at + DTA_POSITION, s.position);
    write_word(m.memory, at + DTA_DIRECTORY, static_cast<uint16_t>(s.number));
    write_byte(m.memory, at + DTA_DIRECTORY + 2, static_cast<uint8_t>(s.number >> 16));
    write_byte(m.memory, at + DTA_GENERATION, s.generation);
}

SearchState read_state(const Machine& m) {
    uint32_t at = dta(m);
    SearchState s;
    s.drive = read_byte(m.memory, at + DTA_DRIVE) - 1;
    copy_out(m.memory, at + DTA_TEMPLATE, s.pattern.bytes.data(), 11);
    s.mask = read_byte(m.memory, at + DTA_MASK);
    s.position = read_long(m, at + DTA_POSITION);
    s.number = read_word(m.memory, at + DTA_DIRECTORY) |
               (static_cast<uint32_t>(read_byte(m.memory, at + DTA_DIRECTORY + 2)) << 16);
    s.generation = read_byte(m.memory, at + DTA_GENERATION);
    return s;
}

// The volume label as a DOS name: its first 8 and last 3 of 11 blank-padded characters.
std::string label_name(const std::string& label) {
    std::string padded = label;
    padded.resize(11, ' ');
    auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    std::string name = trim(padded.substr(0, 8)), ext = trim(padded.substr(8));
    return ext.empty() ? name : name + "." + ext;
}

uint16_t label_search(Machine& m, int drive) {
    std::optional<VolumeLabel> label;
    if (uint16_t error = drive_fs(*drive_at(m, drive)).label(m, drive, label)) return error;
    if (!label) return dos_error::NO_MORE_FILES;
    FoundEntry f;
    f.attributes = attr::LABEL;
    f.date = label->date;
    f.time = label->time;
    f.name = label_name(label->text);
    write_found(m, f);
    return 0;
}

// 4Eh: DS:DX = pattern, CX = attribute mask.
uint16_t find_first(Machine& m, Regs& regs) {
    std::optional<std::string> text = read_ds_path(m, regs.dx);
    if (!text) return dos_error::PATH_NOT_FOUND;
    DosPath path;
    if (uint16_t error = parse_call_path(m, *text, false, path)) return error;
    SearchState s;
    s.drive = path.drive;
    s.pattern = path.names.back();
    s.mask = regs.cl();
    if (s.mask == attr::LABEL) {
        s.position = SEARCH_DONE;
        write_state(m, s);
        return label_search(m, path.drive);
    }
    FoundEntry f;
    uint16_t error = drive_fs(*drive_at(m, path.drive)).find_first(m, path, s, f);
    if (error && error != dos_error::NO_MORE_FILES) return error;
    write_state(m, s);
    if (!error) write_found(m, f);
    return error;
}

// 4Fh: the search the DTA holds, from its position on.
uint16_t find_next(Machine& m, Regs&) {
    SearchState s = read_state(m);
    if (s.position == SEARCH_DONE) return dos_error::NO_MORE_FILES;
    Drive* d = drive_at(m, s.drive);
    if (!d) return dos_error::NO_MORE_FILES;
    FoundEntry f;
    uint16_t error = drive_fs(*d).find_next(m, s, f);
    if (error && error != dos_error::NO_MORE_FILES) return error;
    write_state(m, s);
    if (!error) write_found(m, f);
    return error;
}

// 11h: DS:DX = FCB. Only the extended FCB's volume-label search is served: AL = 0 and the
// label in the DTA as an extended FCB with its directory entry, else AL = FFh.
uint16_t fcb_find_first(Machine& m, Regs& regs) {
    uint32_t fcb = linear(m.program.data_segment, regs.dx);
    regs.set_al(0xFF);
    if (read_byte(m.memory, fcb) != 0xFF) return 0;
    uint8_t attributes = read_byte(m.memory, fcb + 6);
    uint8_t number = read_byte(m.memory, fcb + 7);
    if (!(attributes & attr::LABEL)) return 0;
    int drive = number == 0 ? m.drives.table.current : number - 1;
    Drive* d = drive_at(m, drive);
    if (!d) return 0;
    std::optional<VolumeLabel> found;
    if (drive_fs(*d).label(m, drive, found) != 0 || !found) return 0;
    uint8_t label[11];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, found->text.data(), std::min<size_t>(found->text.size(), sizeof label));
    for (uint32_t i = 0; i < 11; ++i) {
        uint8_t p = read_byte(m.memory, fcb + 8 + i);
        if (p != '?' && dos_upper(p) != dos_upper(label[i])) return 0;
    }
    FoundEntry f;
    f.date = found->date;
    f.time = found->time;
    uint8_t out[40] = {};
    out[0] = 0xFF;
    out[6] = attr::LABEL;
    out[7] = static_cast<uint8_t>(drive + 1);
    std::memcpy(out + 8, label, 11);
    out[19] = attr::LABEL;
    out[30] = static_cast<uint8_t>(f.time);
    out[31] = static_cast<uint8_t>(f.time >> 8);
    out[32] = static_cast<uint8_t>(f.date);
    out[33] = static_cast<uint8_t>(f.date >> 8);
    copy_in(m.memory, dta(m), out, sizeof out);
    regs.set_al(0);
    return 0;
}

}  // namespace

void add_find_functions(DosTable& table) {
    table[0x11] = fcb_find_first;
    table[0x4E] = find_first;
    table[0x4F] = find_next;
}

}  // namespace machine
