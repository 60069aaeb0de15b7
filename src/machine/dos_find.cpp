// INT 21h 4Eh/4Fh find first and next, and 11h, the FCB search for the volume label. The
// search's state lives in the DTA's reserved bytes: the drive, the template, the attribute
// mask, the position and the id of the kernel's snapshot of the directory.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "machine/dos_files.hpp"
#include "machine/dos_kernel.hpp"
#include "machine/dos_paths.hpp"
#include "machine/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

// When a 17th search starts, the oldest snapshot goes, and find_next on a DTA that refers to it
// answers NO_MORE_FILES.
constexpr size_t SEARCHES_KEPT = 16;
// The search state fills the DTA without gaps: the drive at 0, 11 template bytes from 1, the mask
// at 0Ch, then two longs at 0Dh and 11h, ending at 14h. The results start at 15h, so write_state
// and write_found do not touch each other's bytes.
constexpr uint32_t DTA_DRIVE = 0x00, DTA_TEMPLATE = 0x01, DTA_MASK = 0x0C, DTA_POSITION = 0x0D, DTA_SEARCH = 0x11;
constexpr uint32_t DTA_ATTRIBUTE = 0x15, DTA_TIME = 0x16, DTA_DATE = 0x18, DTA_SIZE = 0x1A, DTA_NAME = 0x1E;
constexpr uint32_t DTA_NAME_BYTES = 13;
constexpr uint8_t SELECTING = attr::HIDDEN | attr::SYSTEM | attr::DIRECTORY;
constexpr uint32_t POSITION_DONE = 0xFFFFFFFF;

// Worked out anew at each use, so a program can switch DTAs between calls and find_next goes on
// with the search held in the current one.
uint32_t dta(const Machine& m) { return linear(m.dos.transfer_area.segment, m.dos.transfer_area.offset); }

void write_long(Machine& m, uint32_t at, uint32_t v) {
    write_word(m.memory, at, static_cast<uint16_t>(v));
    write_word(m.memory, at + 2, static_cast<uint16_t>(v >> 16));
}
uint32_t read_long(const Machine& m, uint32_t at) {
    return read_word(m.memory, at) | (static_cast<uint32_t>(read_word(m.memory, at + 2)) << 16);
}

DosKey dot_key(int dots) {
    DosKey k;
    for (int i = 0; i < dots; ++i) k.bytes[static_cast<size_t>(i)] = '.';
    return k;
}

struct Found {
    uint8_t attributes = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    std::string name;  // NAME.EXT
};

void write_found(Machine& m, const Found& f) {
    uint32_t at = dta(m);
    write_byte(m.memory, at + DTA_ATTRIBUTE, f.attributes);
    write_word(m.memory, at + DTA_TIME, f.time);
    write_word(m.memory, at + DTA_DATE, f.date);
    write_long(m, at + DTA_SIZE, f.size);
    // Zero-filled and copied one byte short, so the name ends in a zero byte even at its full 12
    // characters (8 + dot + 3).
    uint8_t name[DTA_NAME_BYTES] = {};
    std::memcpy(name, f.name.data(), std::min<size_t>(f.name.size(), DTA_NAME_BYTES - 1));
    copy_in(m.memory, at + DTA_NAME, name, DTA_NAME_BYTES);
}

void write_state(Machine& m, const Search& s, const DosKey& pattern, uint8_t mask, uint32_t position) {
    uint32_t at = dta(m);
    // Stored one-based: drive C, number 2, becomes 3. find_next compares it the same way, so a
    // zero byte here matches no search.
    write_byte(m.memory, at + DTA_DRIVE, static_cast<uint8_t>(s.drive + 1));
    copy_in(m.memory, at + DTA_TEMPLATE, pattern.bytes.data(), 11);
    write_byte(m.memory, at + DTA_MASK, mask);
    write_long(m, at + DTA_POSITION, position);
    write_long(m, at + DTA_SEARCH, s.id);
}

void fill_times(Found& f, const struct stat& st) { dos_date_time(st.st_mtim, f.date, f.time); }

// Sizes that do not fit the DTA's 32-bit field are capped: a file of exactly 4 GiB is reported as
// FFFFFFFFh rather than wrapping to 0. Anything but a regular file has size 0.
uint32_t dos_size(const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return 0;
    return st.st_size >= 0x100000000ll ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
}

// The find data of "." or "..": the directory itself or its parent.
bool dot_entry(const Search& s, int dots, Found& out) {
    struct stat st{};
    // With AT_EMPTY_PATH the empty name means the open directory itself; ".." is looked up from
    // it. A failure makes search_from pass over the entry.
    if (::fstatat(s.dir->fd.fd, dots == 1 ? "" : "..", &st, dots == 1 ? AT_EMPTY_PATH : 0) != 0) return false;
    out.attributes = attr::DIRECTORY;
    fill_times(out, st);
    out.size = 0;
    out.name = dots == 1 ? "." : "..";
    return true;
}

bool listed_entry(FileState& files, const Search& s, size_t index, Found& out) {
    const ListedEntry& e = s.listing->entries[index];
    EntryTarget t;
    if (examine_entry(*s.dir, e, t) != 0) return false;  // gone since the listing
    std::vector<KeptAttributes>& kept = s.listing->kept;
    // kept runs parallel to entries, one slot for each index, and belongs to the listing, so it
    // must have the same size before &kept[index] is taken.
    if (kept.size() != s.listing->entries.size()) kept.assign(s.listing->entries.size(), KeptAttributes{});
    // For a link, the attributes come from the opened target, with an empty name; otherwise they
    // are read by name in the searched directory.
    if (t.target) out.attributes = read_attributes(files, t.target.fd, "", t.st, t.kind, e.host, &kept[index]);
    else out.attributes = read_attributes(files, s.dir->fd.fd, e.host.c_str(), t.st, t.kind, e.host, &kept[index]);
    fill_times(out, t.st);
    out.size = t.kind == EntryKind::Regular ? dos_size(t.st) : 0;
    out.name = dos_text(e.key);
    return true;
}

// The mask permits hidden, system and directory entries; it does not demand them. A plain file
// passes any mask, while a hidden directory needs both its bits in the mask. Bits outside
// SELECTING, such as archive, do not affect the result.
bool selected(uint8_t attributes, uint8_t mask) { return (attributes & SELECTING & ~mask) == 0; }

// Finds the next match from position on and writes it to the DTA.
uint16_t search_from(Machine& m, const Search& s, const DosKey& pattern, uint8_t mask, uint32_t position) {
    // Below the root, positions 0 and 1 stand for "." and ".." and the listing follows, so
    // position 5 is entry 3. In the root, position 5 is entry 5. A search must keep the same
    // s.root throughout, or its stored positions would shift.
    uint32_t dots = s.root ? 0 : 2;
    uint32_t end = dots + static_cast<uint32_t>(s.listing->entries.size());
    for (; position < end; ++position) {
        Found f;
        if (position < dots) {
            int n = static_cast<int>(position) + 1;
            if (!key_matches(pattern, dot_key(n)) || !(mask & attr::DIRECTORY) || !dot_entry(s, n, f)) continue;
        } else {
            size_t index = position - dots;
            if (!key_matches(pattern, s.listing->entries[index].key) || !listed_entry(m.dos.files, s, index, f))
                continue;
            if (!selected(f.attributes, mask)) continue;
        }
        // The position stored is the one after the match, so find_next does not return the same
        // entry again.
        write_state(m, s, pattern, mask, position + 1);
        write_found(m, f);
        return 0;
    }
    // The result fields keep the last match; just the state changes, which makes further find_next
    // calls end at once.
    write_state(m, s, pattern, mask, POSITION_DONE);
    return dos_error::NO_MORE_FILES;
}

const Search& keep_search(FileState& files, Search s) {
    s.id = files.next_search_id++;
    // Id 0 is skipped when the counter wraps round.
    if (files.next_search_id == 0) files.next_search_id = 1;
    files.searches.push_back(std::move(s));
    while (files.searches.size() > SEARCHES_KEPT) files.searches.pop_front();
    // The new search is at the back and the loop drops from the front, so the reference is to a
    // search that was kept.
    return files.searches.back();
}

// The volume label as a DOS name: its first 8 and last 3 of 11 blank-padded characters.
std::string label_name(const std::string& label) {
    std::string padded = label;
    // Also cuts a longer label to 11. "BACKUPDISK1" becomes "BACKUPDI.SK1", and "WORK" stays
    // "WORK" because its blank extension is trimmed away.
    padded.resize(11, ' ');
    auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    std::string name = trim(padded.substr(0, 8)), ext = trim(padded.substr(8));
    return ext.empty() ? name : name + "." + ext;
}

uint16_t label_search(Machine& m, int drive, const HostDir& root) {
    Drive* d = drive_at(m, drive);
    if (d->label.empty()) return dos_error::NO_MORE_FILES;
    struct stat st{};
    Found f;
    f.attributes = attr::LABEL;
    // If the root cannot be examined, the label is still found, with date and time 0.
    if (::fstat(root.fd.fd, &st) == 0) fill_times(f, st);
    f.name = label_name(d->label);
    write_found(m, f);
    return 0;
}

// 4Eh: DS:DX = pattern, CX = attribute mask.
uint16_t find_first(Machine& m, Regs& regs) {
    std::string text = read_ds_string(m, regs.dx);
    uint8_t mask = regs.cl();
    Located at;
    if (uint16_t error = locate(m, text, at)) return error;
    // Only a mask of exactly the label bit asks for the label; combined with other bits it is an
    // ordinary search, where selected ignores it.
    if (mask == attr::LABEL) {
        uint32_t state = dta(m);
        // Written before the label is looked for, so a following find_next ends whether or not
        // there was one. No snapshot is kept for this search.
        write_long(m, state + DTA_POSITION, POSITION_DONE);
        return label_search(m, at.path.drive, at.dir);
    }
    Search s;
    s.drive = at.path.drive;
    // A path of one name lies directly in the root, which has no "." and ".." entries.
    s.root = at.path.names.size() == 1;
    s.dir = std::make_shared<const HostDir>(std::move(at.dir));
    if (has_wildcards(at.name)) {
        s.listing = at.listing;
    } else {
        // One name: a listing of just that entry, so the search does not walk the directory.
        auto one = std::make_shared<DirListing>();
        // The entry is copied, so this listing does not depend on the directory's full one. When
        // the name does not exist the listing stays empty and search_from answers NO_MORE_FILES.
        if (at.entry) one->entries.push_back(*at.entry);
        s.listing = std::move(one);
        // Turns the dot positions off: the one entry is then at position 0 and the search ends at
        // 1.
        s.root = true;
    }
    const Search& kept = keep_search(m.dos.files, std::move(s));
    return search_from(m, kept, at.name, mask, 0);
}

// 4Fh: the search the DTA holds, from its position on.
uint16_t find_next(Machine& m, Regs&) {
    uint32_t at = dta(m);
    uint32_t id = read_long(m, at + DTA_SEARCH);
    uint32_t position = read_long(m, at + DTA_POSITION);
    if (position == POSITION_DONE) return dos_error::NO_MORE_FILES;
    for (const Search& s : m.dos.files.searches) {
        // Both the id and the drive byte must agree, so a DTA whose bytes were partly overwritten
        // is less likely to continue some other search.
        if (s.id != id || s.drive + 1 != read_byte(m.memory, at + DTA_DRIVE)) continue;
        DosKey pattern;
        copy_out(m.memory, at + DTA_TEMPLATE, pattern.bytes.data(), 11);
        return search_from(m, s, pattern, read_byte(m.memory, at + DTA_MASK), position);
    }
    return dos_error::NO_MORE_FILES;
}

// 11h: DS:DX = FCB. Only the extended FCB's volume-label search is served: AL = 0 and the
// label in the DTA as an extended FCB with its directory entry, else AL = FFh.
uint16_t fcb_find_first(Machine& m, Regs& regs) {
    uint32_t fcb = linear(m.program.data_segment, regs.dx);
    // Failure is set first, so each early return reports "not found" through AL. The handler
    // itself returns 0 throughout, which keeps carry clear and stops the dispatcher from
    // overwriting AX.
    regs.set_al(0xFF);
    if (read_byte(m.memory, fcb) != 0xFF) return 0;
    uint8_t attributes = read_byte(m.memory, fcb + 6);
    uint8_t number = read_byte(m.memory, fcb + 7);
    if (!(attributes & attr::LABEL)) return 0;
    // The FCB counts drives from 1 and uses 0 for the current drive: 3 is C, index 2 here.
    int drive = number == 0 ? m.dos.drive_table.current : number - 1;
    Drive* d = drive_at(m, drive);
    if (!d) return 0;
    HostDir root;
    if (open_drive_root(m, drive, root) != 0) return 0;
    // Opening the root may have run the program's INT 24h handler, so the drive is looked up again
    // rather than used through the earlier pointer.
    d = drive_at(m, drive);
    if (d->label.empty()) return 0;
    uint8_t label[11];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, d->label.data(), std::min<size_t>(d->label.size(), sizeof label));
    for (uint32_t i = 0; i < 11; ++i) {
        uint8_t p = read_byte(m.memory, fcb + 8 + i);
        // Compared byte by byte over all 11 blank-padded characters, without regard to case; '?'
        // accepts any byte, including padding.
        if (p != '?' && dos_upper(p) != dos_upper(label[i])) return 0;
    }
    struct stat st{};
    Found f;
    if (::fstat(root.fd.fd, &st) == 0) fill_times(f, st);
    // The extended FCB's 7-byte prefix and the drive byte come first, then a 32-byte directory
    // entry from offset 8. Its attribute is therefore at 8 + 11 = 19, its time at 8 + 22 = 30 and
    // its date at 8 + 24 = 32, low bytes first.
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
