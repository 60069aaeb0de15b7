// INT 21h 4Eh/4Fh find first and next, and 11h, the FCB search for the volume label. The
// search's state lives in the DTA's reserved bytes, as in DOS: the drive, the template, the
// attribute mask, the position in the directory's DOS order and the directory's number (with
// the generation of its listing the position counts in), so find-next works from the DTA alone.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "machine/dos/dos_kernel.hpp"
#include "machine/dos/dos_time.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/hostfs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr size_t SNAPSHOTS_KEPT = 32;
constexpr uint32_t DTA_DRIVE = 0x00, DTA_TEMPLATE = 0x01, DTA_MASK = 0x0C, DTA_POSITION = 0x0D;
constexpr uint32_t DTA_DIRECTORY = 0x11, DTA_GENERATION = 0x14;  // a 3-byte number, then 1 byte
constexpr uint32_t DTA_ATTRIBUTE = 0x15, DTA_TIME = 0x16, DTA_DATE = 0x18, DTA_SIZE = 0x1A, DTA_NAME = 0x1E;
constexpr uint32_t DTA_NAME_BYTES = 13;
constexpr uint32_t MAX_DIRECTORY_NUMBER = 0xFFFFFF;
constexpr uint8_t SELECTING = attr::HIDDEN | attr::SYSTEM | attr::DIRECTORY;
constexpr uint32_t POSITION_DONE = 0xFFFFFFFF;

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
    uint8_t name[DTA_NAME_BYTES] = {};
    std::memcpy(name, f.name.data(), std::min<size_t>(f.name.size(), DTA_NAME_BYTES - 1));
    copy_in(m.memory, at + DTA_NAME, name, DTA_NAME_BYTES);
}

// Where a search stands, as the DTA's reserved bytes hold it.
struct SearchState {
    int drive = 0;
    DosKey pattern;
    uint8_t mask = 0;
    uint32_t position = 0;
    uint32_t number = 0;  // the directory's; 0 for none
    uint8_t generation = 0;
};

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

void fill_times(Found& f, const struct stat& st) { dos_date_time(st.st_mtim, f.date, f.time); }

uint32_t dos_size(const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return 0;
    return st.st_size >= 0x100000000ll ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
}

// The find data of "." or "..": the directory itself or its parent.
bool dot_entry(const HostDir& dir, int dots, Found& out) {
    struct stat st{};
    if (::fstatat(dir.fd.fd, dots == 1 ? "" : "..", &st, dots == 1 ? AT_EMPTY_PATH : 0) != 0) return false;
    out.attributes = attr::DIRECTORY;
    fill_times(out, st);
    out.size = 0;
    out.name = dots == 1 ? "." : "..";
    return true;
}

bool listed_entry(FileState& files, const HostDir& dir, const DirListing& listing, size_t index, Found& out) {
    const ListedEntry& e = listing.entries[index];
    EntryTarget t;
    if (examine_entry(dir, e, t) != 0) return false;  // gone since the listing
    std::vector<KeptAttributes>& kept = listing.kept;
    if (kept.size() != listing.entries.size()) kept.assign(listing.entries.size(), KeptAttributes{});
    if (t.target) out.attributes = read_attributes(files, t.target.fd, "", t.st, t.kind, e.host, &kept[index]);
    else out.attributes = read_attributes(files, dir.fd.fd, e.host.c_str(), t.st, t.kind, e.host, &kept[index]);
    fill_times(out, t.st);
    out.size = t.kind == EntryKind::Regular ? dos_size(t.st) : 0;
    out.name = dos_text(e.key);
    return true;
}

bool selected(uint8_t attributes, uint8_t mask) { return (attributes & SELECTING & ~mask) == 0; }

// Finds the next match in a snapshot from the state's position on and writes it to the DTA.
uint16_t search_from(Machine& m, const SearchSnapshot& snap, SearchState s) {
    // Shared, as a snapshot may be dropped while the search reads.
    std::shared_ptr<const HostDir> dir = snap.dir;
    std::shared_ptr<const DirListing> listing = snap.listing;
    s.number = snap.number;
    s.generation = snap.generation;
    uint32_t dots = m.dos.files.searched_dirs[snap.number - 1].names.empty() ? 0 : 2;  // the root has none
    uint32_t end = dots + static_cast<uint32_t>(listing->entries.size());
    for (; s.position < end; ++s.position) {
        Found f;
        if (s.position < dots) {
            int n = static_cast<int>(s.position) + 1;
            if (!key_matches(s.pattern, dot_key(n)) || !(s.mask & attr::DIRECTORY) || !dot_entry(*dir, n, f)) continue;
        } else {
            size_t index = s.position - dots;
            if (!key_matches(s.pattern, listing->entries[index].key) ||
                !listed_entry(m.dos.files, *dir, *listing, index, f))
                continue;
            if (!selected(f.attributes, s.mask)) continue;
        }
        ++s.position;
        write_state(m, s);
        write_found(m, f);
        return 0;
    }
    s.position = POSITION_DONE;
    write_state(m, s);
    return dos_error::NO_MORE_FILES;
}

// The number of a directory searched: the same for every search of the same host directory
// on the drive (as the root or below it: only a sub-directory has "." and ".."), its DOS
// path the latest it was searched by. 0 when the table is full.
uint32_t directory_number(FileState& files, int drive, const std::vector<DosKey>& names, const struct stat& st) {
    auto [it, fresh] = files.dir_numbers.try_emplace({drive, st.st_dev, st.st_ino, names.empty()}, 0);
    if (fresh) {
        if (files.searched_dirs.size() >= MAX_DIRECTORY_NUMBER) {
            files.dir_numbers.erase(it);
            return 0;
        }
        files.searched_dirs.push_back(SearchedDir{drive, names, DevIno{st.st_dev, st.st_ino}, 0});
        it->second = static_cast<uint32_t>(files.searched_dirs.size());
    } else {
        files.searched_dirs[it->second - 1].names = names;
    }
    return it->second;
}

SearchSnapshot* find_snapshot(FileState& files, uint32_t number, uint8_t generation) {
    for (SearchSnapshot& s : files.snapshots)
        if (s.number == number && s.generation == generation) {
            s.used = ++files.snapshot_clock;
            return &s;
        }
    return nullptr;
}

// The snapshot searches of directory number get from now on: the latest one while its
// listing is the same, else a new generation in the place of the one used least lately.
const SearchSnapshot& snapshot_for(FileState& files, uint32_t number, HostDir dir,
                                   std::shared_ptr<const DirListing> listing) {
    SearchedDir& d = files.searched_dirs[number - 1];
    if (SearchSnapshot* latest = find_snapshot(files, number, d.generation); latest && latest->listing == listing)
        return *latest;
    ++d.generation;
    SearchSnapshot fresh{number, d.generation, ++files.snapshot_clock,
                         std::make_shared<const HostDir>(std::move(dir)), std::move(listing)};
    if (files.snapshots.size() < SNAPSHOTS_KEPT) return files.snapshots.emplace_back(std::move(fresh));
    auto oldest = std::min_element(files.snapshots.begin(), files.snapshots.end(),
                                   [](const SearchSnapshot& a, const SearchSnapshot& b) { return a.used < b.used; });
    *oldest = std::move(fresh);
    return *oldest;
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

uint16_t label_search(Machine& m, int drive, const HostDir& root) {
    Drive* d = drive_at(m, drive);
    if (d->label.empty()) return dos_error::NO_MORE_FILES;
    struct stat st{};
    Found f;
    f.attributes = attr::LABEL;
    if (::fstat(root.fd.fd, &st) == 0) fill_times(f, st);
    f.name = label_name(d->label);
    write_found(m, f);
    return 0;
}

// 4Eh: DS:DX = pattern, CX = attribute mask.
uint16_t find_first(Machine& m, Regs& regs) {
    std::optional<std::string> text = read_ds_path(m, regs.dx);
    if (!text) return dos_error::PATH_NOT_FOUND;
    Located at;
    if (uint16_t error = locate(m, *text, at)) return error;
    SearchState s;
    s.drive = at.path.drive;
    s.pattern = at.name;
    s.mask = regs.cl();
    if (s.mask == attr::LABEL) {
        s.position = POSITION_DONE;
        write_state(m, s);
        return label_search(m, at.path.drive, at.dir);
    }
    FileState& files = m.dos.files;
    if (!has_wildcards(at.name)) {
        // One name: that entry alone, without walking the directory, and nothing after it.
        s.position = POSITION_DONE;
        write_state(m, s);
        Found f;
        if (!at.entry ||
            !listed_entry(files, at.dir, *at.listing, static_cast<size_t>(at.entry - at.listing->entries.data()), f) ||
            !selected(f.attributes, s.mask))
            return dos_error::NO_MORE_FILES;
        write_found(m, f);
        return 0;
    }
    struct stat st{};
    if (::fstat(at.dir.fd.fd, &st) != 0) return dos_error_from_errno(errno);
    std::vector<DosKey> names(at.path.names.begin(), at.path.names.end() - 1);
    uint32_t number = directory_number(files, s.drive, names, st);
    if (number == 0) return dos_error::NO_MORE_FILES;
    return search_from(m, snapshot_for(files, number, std::move(at.dir), at.listing), s);
}

// 4Fh: the search the DTA holds, from its position on. Its directory's snapshot when it is
// still kept; else the directory found again by its DOS path (the position then counts in
// its listing as it is now). A directory that has gone or been replaced ends the search.
uint16_t find_next(Machine& m, Regs&) {
    SearchState s = read_state(m);
    FileState& files = m.dos.files;
    if (s.position == POSITION_DONE || s.number == 0 || s.number > files.searched_dirs.size())
        return dos_error::NO_MORE_FILES;
    if (files.searched_dirs[s.number - 1].drive != s.drive) return dos_error::NO_MORE_FILES;
    if (const SearchSnapshot* snap = find_snapshot(files, s.number, s.generation)) return search_from(m, *snap, s);
    SearchedDir d = files.searched_dirs[s.number - 1];  // a copy: INT 24h may run the kernel
    HostDir dir;
    if (uint16_t error = open_dos_dir(m, d.drive, d.names, d.names.size(), dir))
        return error == dos_error::FAIL_ON_INT24 ? error : dos_error::NO_MORE_FILES;
    struct stat st{};
    if (::fstat(dir.fd.fd, &st) != 0 || DevIno{st.st_dev, st.st_ino} != d.id) return dos_error::NO_MORE_FILES;
    std::shared_ptr<const DirListing> listing;
    if (listing_of(files.listings, dir.fd.fd, listing) != 0) return dos_error::NO_MORE_FILES;
    return search_from(m, snapshot_for(files, s.number, std::move(dir), std::move(listing)), s);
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
    int drive = number == 0 ? m.dos.drive_table.current : number - 1;
    Drive* d = drive_at(m, drive);
    if (!d) return 0;
    HostDir root;
    if (open_drive_root(m, drive, root) != 0) return 0;
    d = drive_at(m, drive);
    if (d->label.empty()) return 0;
    uint8_t label[11];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, d->label.data(), std::min<size_t>(d->label.size(), sizeof label));
    for (uint32_t i = 0; i < 11; ++i) {
        uint8_t p = read_byte(m.memory, fcb + 8 + i);
        if (p != '?' && dos_upper(p) != dos_upper(label[i])) return 0;
    }
    struct stat st{};
    Found f;
    if (::fstat(root.fd.fd, &st) == 0) fill_times(f, st);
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
