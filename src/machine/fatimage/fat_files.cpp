#include "machine/fatimage/fat_files.hpp"

#include <algorithm>
#include <cstring>

#include "machine/dosdefs/attribute_bits.hpp"

namespace machine {

namespace {

constexpr uint8_t SETTABLE = attr::READ_ONLY | attr::HIDDEN | attr::SYSTEM | attr::ARCHIVE;
constexpr uint64_t MAX_FILE_BYTES = 0xFFFFFFFF;
constexpr size_t ZEROS_BYTES = 65536;

// A file's chain, checked against its size: a chain too short for it is a truncated file.
uint16_t file_chain(FatMount& m, const FatEntry& e, std::vector<uint32_t>& out) {
    // With clusters of 2048 bytes a chain of three covers 6144, so a size of 6145 is damage. A
    // chain longer than the size needs is let through.
    if (uint16_t error = entry_chain(m, e.cluster, out)) return error;
    if (static_cast<uint64_t>(out.size()) * m.geometry.cluster_bytes() < e.size)
        return fat_damaged(m, "a file is longer than its cluster chain");
    return 0;
}

FatFile handle_for(const FatVolume& v, const FatDirectory& d, size_t slot, bool read, bool write) {
    FatFile f;
    f.image = v.id;
    f.entry_offset = d.slot_offset(slot);
    f.dir_cluster = d.cluster;
    f.slot = static_cast<uint32_t>(slot);
    std::memcpy(f.name.data(), d.slot(slot), f.name.size());
    f.readable = read;
    f.writable = write;
    return f;
}

// The file under a handle as one call sees it: its entry (as a one-slot directory, to be
// written back) and its checked chain, the record's own while it holds them.
struct HandleFile {
    FatDirectory slot;
    FatEntry entry;
    std::vector<uint32_t> loaded;
    std::vector<uint32_t>* chain = &loaded;
};

void slot_view(const FatFile& f, FatDirectory& out) {
    out.cluster = f.dir_cluster;
    out.extents = {f.entry_offset};
    out.extent_bytes = DIR_ENTRY_BYTES;
}

uint16_t load_file(FatVolume& v, FatFile& f, bool write, FatMount& m, HandleFile& out) {
    if (f.failed) return f.failed;
    if (uint16_t error = fat_mount(v, m, write)) return error;
    if (v.id != f.image) return dos_error::INVALID_HANDLE;
    slot_view(f, out.slot);
    out.slot.bytes.assign(DIR_ENTRY_BYTES, 0);
    // The entry from its kept directory while the image is as the last operation left it.
    if (!fat_kept_bytes(m, f.entry_offset, out.slot.bytes.data(), DIR_ENTRY_BYTES)) {
        if (int err = read_at(m.fd, f.entry_offset, out.slot.bytes.data(), DIR_ENTRY_BYTES))
            return err < 0 ? dos_error::INVALID_HANDLE : dos_error_from_errno(err);
    }
    const uint8_t* s = out.slot.slot(0);
    bool same = slot_kind(s) == SlotKind::Entry && std::memcmp(s, f.name.data(), f.name.size()) == 0 &&
                !(s[SLOT_ATTRIBUTES] & attr::DIRECTORY);
    if (f.held) {
        // What it holds belongs to the FAT it was taken from and to the entry it was opened
        // by: once that FAT was read afresh (a failed write, another program's change seen),
        // or the entry went, it is lost.
        if (f.generation != v.generation || !same) {
            f.held = false;
            f.chain = {};
            return dos_error::INVALID_HANDLE;
        }
        std::memcpy(out.slot.slot(0), f.entry.data(), DIR_ENTRY_BYTES);
        out.entry = decode_slot(out.slot, 0);
        out.entry.dir_cluster = f.dir_cluster;
        out.entry.slot = f.slot;
        out.chain = &f.chain;
        return 0;
    }
    if (!same) return dos_error::INVALID_HANDLE;
    out.entry = decode_slot(out.slot, 0);
    out.entry.dir_cluster = f.dir_cluster;
    out.entry.slot = f.slot;
    if (uint16_t error = check_entry(m, out.entry)) return error;
    return file_chain(m, out.entry, out.loaded);
}

// From now on the record holds the file's entry and chain (as h has them) until it is flushed.
void hold(FatVolume& v, FatFile& f, HandleFile& h) {
    if (!f.held) {
        f.held = true;
        f.generation = v.generation;
        f.chain = std::move(h.loaded);
        h.chain = &f.chain;
    }
    std::memcpy(f.entry.data(), h.slot.slot(0), DIR_ENTRY_BYTES);
}

// Writes what the record holds: the FAT copies first, then the entry.
uint16_t write_held(FatMount& m, FatFile& f) {
    if (!f.held) return 0;
    if (uint16_t error = fat_commit(m)) return error;
    FatDirectory slot;
    slot_view(f, slot);
    slot.bytes.assign(f.entry.begin(), f.entry.end());
    if (uint16_t error = write_slot(m, slot, 0)) return error;
    f.held = false;
    f.chain = {};
    return 0;
}

// Each run of adjacent clusters that holds bytes [from, to) of a chain that covers them:
// put(image offset, length, file offset), stopping at the first error.
template <typename Put>
uint16_t for_each_run(const FatGeometry& g, const std::vector<uint32_t>& chain, uint64_t from, uint64_t to, Put&& put) {
    const uint64_t cluster = g.cluster_bytes();
    // With clusters of 2048 bytes and chain 5, 6, 9, bytes 1000 to 5000 make two runs. The first
    // starts 1000 bytes into cluster 5 and takes 1048 bytes, then 2048 more as 6 follows 5, in all
    // 3096. Cluster 9 is not adjacent, so the second run starts there at file offset 4096, and its
    // 2048 bytes are trimmed to the 904 left.
    while (from < to) {
        size_t first = static_cast<size_t>(from / cluster), last = first;
        uint64_t length = cluster - from % cluster;
        while (from + length < to && last + 1 < chain.size() && chain[last + 1] == chain[last] + 1) {
            ++last;
            length += cluster;
        }
        length = std::min(length, to - from);
        if (uint16_t error = put(g.cluster_offset(chain[first]) + from % cluster, length, from)) return error;
        from += length;
    }
    return 0;
}

uint16_t write_zeros(FatMount& m, uint64_t at, uint64_t length) {
    static const std::vector<uint8_t> zeros(ZEROS_BYTES, 0);
    while (length) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(length, zeros.size()));
        if (int err = fat_write_at(m, at, zeros.data(), n)) return dos_error_from_errno(err);
        at += n;
        length -= n;
    }
    return 0;
}

// The entry's size, archive and (unless they were set) date and time after a change.
void touch_entry(HandleFile& h, const FatFile& f, uint32_t size) {
    uint8_t* s = h.slot.slot(0);
    put_long(s + SLOT_SIZE, size);
    // A file of no bytes names no cluster; left in place, the number would point at clusters that
    // cut_file then frees.
    if (size == 0) put_word(s + SLOT_CLUSTER, 0);
    s[SLOT_ATTRIBUTES] |= attr::ARCHIVE;
    if (!f.date_set) stamp_now(s);
}

// Cuts the file to size bytes: the entry first, then the chain's end marked, then the rest
// freed, so that a crash between them leaves lost clusters only.
uint16_t cut_file(FatMount& m, HandleFile& h, const FatFile& f, uint32_t size) {
    touch_entry(h, f, size);
    if (uint16_t error = write_slot(m, h.slot, 0)) return error;
    uint64_t cluster = m.geometry.cluster_bytes();
    const std::vector<uint32_t>& chain = *h.chain;
    size_t keep = static_cast<size_t>((size + cluster - 1) / cluster);
    if (keep >= chain.size()) return 0;
    if (keep > 0) {
        fat_set(m.table, chain[keep - 1], FAT_END);
        if (uint16_t error = fat_commit(m)) return error;
    }
    return release_clusters(m, std::vector<uint32_t>(chain.begin() + static_cast<ptrdiff_t>(keep), chain.end()));
}

}  // namespace

uint16_t fat_open(FatVolume& v, const std::vector<DosKey>& names, bool read, bool write, FatFile& out) {
    if (names.empty()) return dos_error::PATH_NOT_FOUND;
    FatMount m;
    FatPlace p;
    if (uint16_t error = fat_mount(v, m, write)) return error;
    if (uint16_t error = walk(m, names, p)) return error;
    if (!p.slot) return dos_error::FILE_NOT_FOUND;
    if ((p.entry.attributes & attr::DIRECTORY) || (write && (p.entry.attributes & attr::READ_ONLY)))
        return dos_error::ACCESS_DENIED;
    std::vector<uint32_t> chain;
    // The chain itself is not kept; reading it here makes a damaged file fail at open rather than
    // at its first read.
    if (uint16_t error = file_chain(m, p.entry, chain)) return error;
    out = handle_for(v, p.dir, *p.slot, read, write);
    return 0;
}

uint16_t fat_create(FatVolume& v, const std::vector<DosKey>& names, uint8_t attributes, FatFile& out) {
    if (attributes & ~SETTABLE) return dos_error::ACCESS_DENIED;
    if (names.empty()) return dos_error::PATH_NOT_FOUND;
    FatMount m;
    FatPlace p;
    if (uint16_t error = fat_mount(v, m, true)) return error;
    if (uint16_t error = walk(m, names, p)) return error;
    uint8_t bits = static_cast<uint8_t>(attributes | attr::ARCHIVE);
    if (p.slot) {
        if (p.entry.attributes & (attr::DIRECTORY | attr::READ_ONLY)) return dos_error::ACCESS_DENIED;
        std::vector<uint32_t> chain;
        // Read before the entry is emptied, since a damaged chain then stops the call with the
        // file intact.
        if (uint16_t error = entry_chain(m, p.entry.cluster, chain)) return error;
        // Emptied in its entry before its clusters are freed.
        uint8_t* s = p.dir.slot(*p.slot);
        s[SLOT_ATTRIBUTES] = bits;
        put_word(s + SLOT_CLUSTER, 0);
        put_long(s + SLOT_SIZE, 0);
        stamp_now(s);
        if (uint16_t error = write_slot(m, p.dir, *p.slot)) return error;
        if (uint16_t error = release_clusters(m, chain)) return error;
    } else {
        size_t slot = 0;
        if (uint16_t error = claim_slot(m, p.dir, slot)) return error;
        fill_new_slot(p.dir.slot(slot), names.back(), bits, 0, 0);
        if (uint16_t error = write_slot(m, p.dir, slot)) return error;
        p.slot = slot;
    }
    out = handle_for(v, p.dir, *p.slot, true, true);
    return 0;
}

uint16_t fat_read(FatVolume& v, FatFile& f, uint8_t* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    FatMount m;
    HandleFile h;
    if (uint16_t error = load_file(v, f, false, m, h)) return error;
    if (!f.readable) return dos_error::ACCESS_DENIED;
    if (f.position >= h.entry.size) return 0;
    uint64_t start = f.position, end = std::min<uint64_t>(h.entry.size, start + count);
    uint16_t error = for_each_run(m.geometry, *h.chain, start, end, [&](uint64_t at, uint64_t length, uint64_t pos) {
        int err = read_at(m.fd, at, buffer + (pos - start), static_cast<size_t>(length));
        return err < 0 ? fat_damaged(m, IMAGE_CUT_SHORT) : err ? dos_error_from_errno(err) : uint16_t{0};
    });
    if (error) return error;
    done = static_cast<uint32_t>(end - start);
    f.position = static_cast<uint32_t>(end);
    return 0;
}

uint16_t fat_write(FatVolume& v, FatFile& f, const uint8_t* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    FatMount m;
    HandleFile h;
    if (uint16_t error = load_file(v, f, true, m, h)) return error;
    if (!f.writable) return dos_error::ACCESS_DENIED;
    const FatGeometry& g = m.geometry;
    const uint64_t cluster = g.cluster_bytes();
    uint64_t size = h.entry.size, start = f.position, end = std::min<uint64_t>(start + count, MAX_FILE_BYTES);
    if (count == 0 && end < size) {
        // A cut frees clusters, so it is written through, after what the record holds.
        if (f.held) {
            h.loaded = f.chain;
            h.chain = &h.loaded;
        }
        if (uint16_t error = write_held(m, f)) return error;
        return cut_file(m, h, f, static_cast<uint32_t>(end));
    }
    // Clusters the file lacks come from the free ones; on a full disk what fits is written.
    std::vector<uint32_t> fresh;
    uint64_t needed = (end + cluster - 1) / cluster;
    size_t had = h.chain->size();
    if (needed > had) {
        fresh = fat_free_clusters(m.table, static_cast<uint32_t>(needed - had));
        uint64_t room = (had + fresh.size()) * cluster;
        if (room < end && count == 0) return dos_error::ACCESS_DENIED;
        end = std::min(end, room);
        if (end <= start && count > 0) return 0;
        fresh.resize(static_cast<size_t>((end + cluster - 1) / cluster - had));
    }
    hold(v, f, h);
    std::vector<uint32_t>& chain = f.chain;
    chain.insert(chain.end(), fresh.begin(), fresh.end());
    // The data first, into clusters the FAT on the image still has free; a gap past the old
    // end as zeros. A failed write leaves the chain as it was.
    uint16_t error = 0;
    if (start > size)
        error = for_each_run(g, chain, size, start, [&](uint64_t at, uint64_t length, uint64_t) {
            return write_zeros(m, at, length);
        });
    if (!error)
        error = for_each_run(g, chain, start, end, [&](uint64_t at, uint64_t length, uint64_t pos) {
            int err = fat_write_at(m, at, buffer + (pos - start), static_cast<size_t>(length));
            return err ? dos_error_from_errno(err) : uint16_t{0};
        });
    if (error) {
        chain.resize(had);
        return error;
    }
    // The new clusters linked in the FAT in memory, and the entry's new size held with them:
    // both reach the image when the record is flushed, the FAT first.
    for (size_t k = 0; k < fresh.size(); ++k) fat_set(m.table, fresh[k], k + 1 < fresh.size() ? fresh[k + 1] : FAT_END);
    if (had > 0 && !fresh.empty()) fat_set(m.table, chain[had - 1], fresh[0]);
    touch_entry(h, f, static_cast<uint32_t>(std::max(size, end)));
    if (h.entry.cluster == 0 && !chain.empty()) put_word(h.slot.slot(0) + SLOT_CLUSTER, chain[0]);
    hold(v, f, h);
    done = static_cast<uint32_t>(end - start);
    f.position = static_cast<uint32_t>(end);
    return 0;
}

uint16_t fat_seek(FatVolume& v, FatFile& f, uint8_t origin, int32_t offset, uint32_t& position) {
    if (origin > 2) return dos_error::INVALID_FUNCTION;
    FatMount m;
    HandleFile h;
    if (uint16_t error = load_file(v, f, false, m, h)) return error;
    int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t{f.position} : int64_t{h.entry.size};
    // From the start the offset counts as unsigned, so -1 means 4294967295. From the position or
    // the end it is signed: origin 2 with -10 in a file of 100 bytes gives 90. A target past the
    // end is allowed, and the file grows when it is written there.
    int64_t target = origin == 0 ? int64_t{static_cast<uint32_t>(offset)} : base + offset;
    if (target < 0 || target > static_cast<int64_t>(MAX_FILE_BYTES)) return dos_error::ACCESS_DENIED;
    f.position = static_cast<uint32_t>(target);
    position = f.position;
    return 0;
}

uint16_t fat_file_entry(FatVolume& v, FatFile& f, FatEntry& out) {
    FatMount m;
    HandleFile h;
    if (uint16_t error = load_file(v, f, false, m, h)) return error;
    out = h.entry;
    return 0;
}

uint16_t fat_set_file_time(FatVolume& v, FatFile& f, uint16_t date, uint16_t time) {
    FatMount m;
    HandleFile h;
    if (uint16_t error = load_file(v, f, true, m, h)) return error;
    put_word(h.slot.slot(0) + SLOT_TIME, time);
    put_word(h.slot.slot(0) + SLOT_DATE, date);
    hold(v, f, h);
    f.date_set = true;
    return 0;
}

uint16_t fat_flush(FatVolume& v, FatFile& f) {
    if (!f.held) return f.failed;
    FatMount m;
    HandleFile h;
    uint16_t error = load_file(v, f, true, m, h);
    if (!error) error = write_held(m, f);
    f.held = false;
    f.chain = {};
    if (error) f.failed = error;
    return error;
}

}  // namespace machine
