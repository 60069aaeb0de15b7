#include "machine/fatimage/fat_drive_fs.hpp"

#include <memory>

#include "machine/dosdefs/attribute_bits.hpp"
#include "machine/dosdefs/cp437.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/fatimage/fat_entries.hpp"
#include "machine/fatimage/fat_files.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

std::vector<DosKey> parent_of(const DosPath& path) { return {path.names.begin(), path.names.end() - 1}; }

// Writes what the handles of files of this image hold, the FAT's copies first and then each
// entry (a record whose write fails keeps the error for its next call).
void flush_handles(Machine& m, FatVolume& v) {
    for (auto& h : m.drives.files)
        if (h && h->image && h->image->held && h->image->image == v.id) fat_flush(v, *h->image);
}

// Runs op on the drive's volume; while the image is absent INT 24h decides (retry, or the
// error its answer gives). The volume is held, as the handler may run the kernel.
template <typename Op>
uint16_t on_volume(Machine& m, int drive, bool write, Op op) {
    for (;;) {
        std::shared_ptr<FatVolume> v = drive_at(m, drive)->image;
        uint16_t error = op(*v);
        if (error != FAT_NOT_READY) return error;
        if (uint16_t answer = ask_not_ready(m, drive, write)) return answer;
    }
}

// The same for a call that changes entries: it first writes what handles hold, so that it
// works on the image as the handles' files now stand (a file deleted, renamed or emptied while
// open leaves its handle nothing to write later).
template <typename Op>
uint16_t on_entries(Machine& m, int drive, Op op) {
    return on_volume(m, drive, true, [&](FatVolume& v) {
        if (fat_ready(v)) flush_handles(m, v);
        return op(v);
    });
}

// A call on a handle's file. It does not ask INT 24h again: the kernel asked before the call,
// and the handler could close the handle under it.
template <typename Op>
uint16_t on_file(Machine& m, OpenFile& f, Op op) {
    FatVolume& v = *drive_at(m, f.drive)->image;
    uint16_t error = op(v, *f.image);
    return error == FAT_NOT_READY ? dos_error::FAIL_ON_INT24 : error;
}

// Whether a handle has a file of this image open.
bool image_open(const OpenFiles& files, const FatVolume& v) {
    for (const auto& h : files)
        if (h && h->image && h->image->image == v.id) return true;
    return false;
}

// Whether a handle has the file whose entry lies at offset in this image open.
bool open_elsewhere(const OpenFiles& files, const FatVolume& v, uint64_t offset) {
    for (const auto& h : files)
        if (h && h->image && h->image->image == v.id && h->image->entry_offset == offset) return true;
    return false;
}

// The first cluster of the directory names lead to (0: the root); 03h when it is none.
uint16_t directory_cluster(FatVolume& v, const std::vector<DosKey>& names, uint32_t& out) {
    out = 0;
    if (names.empty()) {
        FatMount mount;
        return fat_mount(v, mount, false);
    }
    FatEntry e;
    uint16_t error = fat_lookup(v, names, e);
    if (error == dos_error::FILE_NOT_FOUND || (!error && !(e.attributes & attr::DIRECTORY)))
        return dos_error::PATH_NOT_FOUND;
    out = e.cluster;
    return error;
}

// The next match in the directory the state names (number = its cluster + 1), from the
// slot the position names on.
uint16_t search_slots(FatVolume& v, SearchState& s, FoundEntry& out) {
    std::optional<FatEntry> e;
    uint16_t error = fat_find_from(v, s.number - 1, s.position, s.pattern,
                                   [&](uint8_t attributes) { return find_selects(attributes, s.mask); }, e);
    if (error == FAT_NOT_READY) return error;
    if (error || !e) {
        s.position = SEARCH_DONE;
        return dos_error::NO_MORE_FILES;
    }
    s.position = e->slot + 1;
    out.attributes = e->attributes;
    out.date = e->date;
    out.time = e->time;
    out.size = e->attributes & attr::DIRECTORY ? 0 : e->size;
    out.name = dos_text(e->key);
    return 0;
}

}  // namespace

uint16_t fat_drive_ready(Machine& m, int drive, bool write) {
    return on_volume(m, drive, write, [](FatVolume& v) { return fat_ready(v) ? 0 : FAT_NOT_READY; });
}

uint16_t fat_drive_check_directory(Machine& m, int drive, const std::vector<DosKey>& names) {
    return on_volume(m, drive, false, [&](FatVolume& v) {
        uint32_t cluster = 0;
        return directory_cluster(v, names, cluster);
    });
}

uint16_t fat_drive_make_directory(Machine& m, const DosPath& path) {
    if (!fits_as_directory(path.names)) return dos_error::PATH_NOT_FOUND;
    return on_entries(m, path.drive, [&](FatVolume& v) { return fat_make_directory(v, path.names); });
}

uint16_t fat_drive_remove_directory(Machine& m, const DosPath& path) {
    return on_entries(m, path.drive, [&](FatVolume& v) {
        FatEntry e;
        uint16_t error = fat_lookup(v, path.names, e);
        if (error == dos_error::FILE_NOT_FOUND || (!error && !(e.attributes & attr::DIRECTORY)))
            return dos_error::PATH_NOT_FOUND;
        if (error) return error;
        if (holds_current(m, path.drive, path.names)) return dos_error::CURRENT_DIRECTORY;
        return fat_remove_directory(v, path.names);
    });
}

uint16_t fat_drive_delete_file(Machine& m, const DosPath& path) {
    return on_entries(m, path.drive, [&](FatVolume& v) { return fat_delete(v, path.names); });
}

uint16_t fat_drive_get_attributes(Machine& m, const DosPath& path, uint8_t& out) {
    return on_volume(m, path.drive, false, [&](FatVolume& v) { return fat_get_attributes(v, path.names, out); });
}

uint16_t fat_drive_set_attributes(Machine& m, const DosPath& path, uint16_t attributes) {
    if (attributes > 0xFF) return dos_error::ACCESS_DENIED;
    return on_entries(m, path.drive, [&](FatVolume& v) {
        return fat_set_attributes(v, path.names, static_cast<uint8_t>(attributes));
    });
}

// A directory keeps its parent and is never one that holds a current directory.
uint16_t fat_drive_rename(Machine& m, const DosPath& from, const DosPath& to) {
    return on_entries(m, from.drive, [&](FatVolume& v) {
        FatEntry e;
        if (uint16_t error = fat_lookup(v, from.names, e)) return error;
        if (e.attributes & attr::DIRECTORY) {
            if (!fits_as_directory(to.names)) return dos_error::PATH_NOT_FOUND;
            if (parent_of(from) != parent_of(to) || holds_current(m, from.drive, from.names))
                return dos_error::ACCESS_DENIED;
        }
        return fat_rename(v, from.names, to.names);
    });
}

// An existing file open under another handle is not emptied.
uint16_t fat_drive_create(Machine& m, const DosPath& path, uint8_t attributes, OpenFile& out) {
    return on_entries(m, path.drive, [&](FatVolume& v) {
        if (image_open(m.drives.files, v)) {
            FatEntry e;
            uint16_t error = fat_lookup(v, path.names, e);
            if (!error && open_elsewhere(m.drives.files, v, e.offset)) return dos_error::ACCESS_DENIED;
            if (error && error != dos_error::FILE_NOT_FOUND) return error;
        }
        FatFile file;
        if (uint16_t create_error = fat_create(v, path.names, attributes, file)) return create_error;
        out.image = file;
        out.readable = out.writable = true;
        return uint16_t{0};
    });
}

uint16_t fat_drive_open(Machine& m, const DosPath& path, bool read, bool write, OpenFile& out) {
    return on_volume(m, path.drive, write, [&](FatVolume& v) {
        FatFile file;
        if (uint16_t error = fat_open(v, path.names, read, write, file)) return error;
        out.image = file;
        out.readable = read;
        out.writable = write;
        return uint16_t{0};
    });
}

// What the record holds is written: the FAT's copies, then the entry.
uint16_t fat_drive_close(Machine& m, OpenFile& f) {
    return on_file(m, f, [](FatVolume& v, FatFile& file) { return fat_flush(v, file); });
}

uint16_t fat_drive_read(Machine& m, OpenFile& f, uint8_t* buffer, uint32_t count, uint32_t& done) {
    return on_file(m, f, [&](FatVolume& v, FatFile& file) { return fat_read(v, file, buffer, count, done); });
}

uint16_t fat_drive_write(Machine& m, OpenFile& f, const uint8_t* buffer, uint32_t count, uint32_t& done) {
    return on_file(m, f, [&](FatVolume& v, FatFile& file) { return fat_write(v, file, buffer, count, done); });
}

uint16_t fat_drive_seek(Machine& m, OpenFile& f, uint8_t origin, int32_t offset, uint32_t& position) {
    return on_file(m, f, [&](FatVolume& v, FatFile& file) { return fat_seek(v, file, origin, offset, position); });
}

uint16_t fat_drive_progress(Machine& m, OpenFile& f, FileProgress& out) {
    return on_file(m, f, [&](FatVolume& v, FatFile& file) {
        FatEntry e;
        if (uint16_t error = fat_file_entry(v, file, e)) return error;
        out.name = utf8_from_cp437(dos_text(e.key));
        out.position = file.position;
        out.size = e.size;
        return uint16_t{0};
    });
}

uint16_t fat_drive_get_time(Machine& m, OpenFile& f, uint16_t& date, uint16_t& time) {
    return on_file(m, f, [&](FatVolume& v, FatFile& file) {
        FatEntry e;
        if (uint16_t error = fat_file_entry(v, file, e)) return error;
        date = e.date;
        time = e.time;
        return uint16_t{0};
    });
}

uint16_t fat_drive_set_time(Machine& m, OpenFile& f, uint16_t date, uint16_t time) {
    return on_file(m, f, [&](FatVolume& v, FatFile& file) { return fat_set_file_time(v, file, date, time); });
}

// Entries in on-disk order, as DOS finds them: the state names the directory by its first
// cluster and the position by the slot to go on from.
uint16_t fat_drive_find_first(Machine& m, const DosPath& path, SearchState& s, FoundEntry& out) {
    return on_volume(m, path.drive, false, [&](FatVolume& v) {
        uint32_t cluster = 0;
        if (uint16_t error = directory_cluster(v, parent_of(path), cluster)) return error;
        s.number = cluster + 1;
        s.position = 0;
        return search_slots(v, s, out);
    });
}

uint16_t fat_drive_find_next(Machine& m, SearchState& s, FoundEntry& out) {
    if (s.number == 0) return dos_error::NO_MORE_FILES;
    return on_volume(m, s.drive, false, [&](FatVolume& v) { return search_slots(v, s, out); });
}

uint16_t fat_drive_free_space(Machine& m, int drive, DiskSpace& out) {
    return on_volume(m, drive, false, [&](FatVolume& v) {
        FatSpace space;
        if (uint16_t error = fat_free_space(v, space)) return error;
        out.sectors_per_cluster = space.sectors_per_cluster;
        out.bytes_per_sector = space.bytes_per_sector;
        out.free_clusters = space.free_clusters;
        out.total_clusters = space.total_clusters;
        return uint16_t{0};
    });
}

uint16_t fat_drive_label(Machine& m, int drive, std::optional<VolumeLabel>& out) {
    return on_volume(m, drive, false, [&](FatVolume& v) {
        std::optional<FatLabel> label;
        if (uint16_t error = fat_label(v, label)) return error;
        out.reset();
        if (label) out = VolumeLabel{label->text, label->date, label->time};
        return uint16_t{0};
    });
}

// The program waits for a key, runs a child or ends: what the handles hold is written, and the
// image is looked at again from its path at the next call (closed meanwhile when no handle
// has a file of it open). A write that fails here has no call to report it: that file stays
// as the image last had it.
void fat_drive_release(Machine& m, int drive) {
    FatVolume& v = *drive_at(m, drive)->image;
    if (v.fd) flush_handles(m, v);
    bool in_use = false;
    for (const auto& h : m.drives.files)
        if (h && h->image && h->drive == drive) in_use = true;
    fat_release(v, in_use);
}

}  // namespace machine
