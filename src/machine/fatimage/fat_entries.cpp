/*
 * Carries out path-based operations on the directory entries of a FAT image, plus the template
 * search and the volume label. Each public function mounts the volume into its own FatMount and
 * reaches a directory; those that act on one named entry go through place_of, which fills a
 * FatPlace with the parent directory and, if the last name exists, its slot. Changes are made to
 * slot bytes in memory and reach the image when the slot is written or removed. State that
 * outlives a call stays in the FatVolume. Checks that can refuse an operation come before the old
 * entry is touched.
 */
#include "machine/fatimage/fat_entries.hpp"

#include <cstring>
#include <functional>

#include "machine/dosdefs/attribute_bits.hpp"

namespace machine {

namespace {

// The bits a caller may set, 27h together; directory (10h) and volume label (08h) are outside it
// and make fat_set_attributes answer 05h.
constexpr uint8_t SETTABLE = attr::READ_ONLY | attr::HIDDEN | attr::SYSTEM | attr::ARCHIVE;

// Mounts the image and walks to the last of names (a path needs one: 03h without).
uint16_t place_of(FatVolume& v, const std::vector<DosKey>& names, bool write, FatMount& m, FatPlace& out) {
    if (names.empty()) return dos_error::PATH_NOT_FOUND;
    if (uint16_t error = fat_mount(v, m, write)) return error;
    // Success does not mean the name exists: when just the last name is missing the result is 0
    // with out.slot empty, so every caller must test slot before using out.entry.
    return walk(m, names, out);
}

// Gives "." for 1 and ".." for 2, the two names a new directory starts with.
DosKey dots(int count) {
    DosKey k;
    for (int i = 0; i < count; ++i) k.bytes[static_cast<size_t>(i)] = '.';
    return k;
}

}  // namespace

uint16_t fat_lookup(FatVolume& v, const std::vector<DosKey>& names, FatEntry& out) {
    FatMount m;
    FatPlace p;
    if (uint16_t error = place_of(v, names, false, m, p)) return error;
    if (!p.slot) return dos_error::FILE_NOT_FOUND;
    out = p.entry;
    return 0;
}

namespace {

void list_slots(FatMount& m, const FatDirectory& d, std::vector<FatEntry>& out) {
    for (size_t i = 0; i < d.slot_count(); ++i) {
        SlotKind kind = slot_kind(d.slot(i));
        // An End slot closes the directory, so whatever bytes lie behind it are not entries and
        // must not be decoded.
        if (kind == SlotKind::End) break;
        if (kind != SlotKind::Entry) continue;
        out.push_back(decode_slot(d, i));
        check_entry(m, out.back());  // listed all the same, as DOS lists it; its damage noted
    }
}

}  // namespace

uint16_t fat_list(FatVolume& v, const std::vector<DosKey>& names, std::vector<FatEntry>& out) {
    out.clear();
    FatMount m;
    FatDirectory d;
    if (uint16_t error = fat_mount(v, m, false)) return error;
    // The path goes to open_directory instead of place_of, so an empty one is not refused here.
    if (uint16_t error = open_directory(m, names, d)) return error;
    list_slots(m, d, out);
    return 0;
}

uint16_t fat_find_from(FatVolume& v, uint32_t cluster, uint32_t from, const DosKey& pattern,
                       const std::function<bool(uint8_t attributes)>& selects, std::optional<FatEntry>& out) {
    out.reset();
    FatMount m;
    if (uint16_t error = fat_mount(v, m, false)) return error;
    // The cluster comes from the caller and not from a walk just made, so it is range-checked
    // before use; 0 stands for the root and skips the check.
    if (cluster != 0 && !m.geometry.in_data(cluster)) return dos_error::PATH_NOT_FOUND;
    FatDirectoryView view;
    if (uint16_t error = view_subdirectory(m, cluster, view)) return error;
    const FatDirectory& d = view.dir;
    SlotName wanted = slot_name(pattern);
    // The scan includes slot from itself: after a match in slot 5 the search goes on with 6, as 5
    // would find the same entry again.
    for (size_t i = from; i < d.slot_count(); ++i) {
        const uint8_t* s = d.slot(i);
        SlotKind kind = slot_kind(s);
        if (kind == SlotKind::End) break;
        if (kind != SlotKind::Entry || !slot_matches(s, wanted)) continue;
        FatEntry e = decode_slot(d, i);
        if (!selects(e.attributes)) continue;
        check_entry(m, e);  // found all the same, as DOS finds it; its damage noted
        out = e;
        return 0;
    }
    // Running out of entries is no error: the result is 0 and out stays empty.
    return 0;
}

uint16_t fat_make_directory(FatVolume& v, const std::vector<DosKey>& names) {
    FatMount m;
    FatPlace p;
    if (uint16_t error = place_of(v, names, true, m, p)) return error;
    if (p.slot) return dos_error::ACCESS_DENIED;
    size_t slot = 0;
    if (uint16_t error = claim_slot(m, p.dir, slot)) return error;
    std::vector<uint32_t> fresh = fat_free_clusters(m.table, 1);
    if (fresh.empty()) return dos_error::ACCESS_DENIED;
    // The new directory's cluster is written and chained before any entry names it.
    const FatGeometry& g = m.geometry;
    // The whole cluster is zeroed so that the slots after the first two read as the end of the
    // directory. With 2048-byte clusters that is 62 of 64 slots; old data left there would show up
    // as entries.
    std::vector<uint8_t> cluster(g.cluster_bytes(), 0);
    fill_new_slot(cluster.data(), dots(1), attr::DIRECTORY, fresh[0], 0);
    // The parent's first cluster, which is 0 when the parent is the root.
    fill_new_slot(cluster.data() + DIR_ENTRY_BYTES, dots(2), attr::DIRECTORY, p.dir.cluster, 0);
    if (int err = fat_write_at(m, g.cluster_offset(fresh[0]), cluster.data(), cluster.size()))
        return dos_error_from_errno(err);
    fat_set(m.table, fresh[0], FAT_END);
    if (uint16_t error = fat_commit(m)) return error;
    // The parent's entry starts as a copy of the "." slot, which already has the directory
    // attribute and the first cluster; then just the name is replaced.
    std::memcpy(p.dir.slot(slot), cluster.data(), DIR_ENTRY_BYTES);
    encode_name(names.back(), p.dir.slot(slot));
    return write_slot(m, p.dir, slot);
}

uint16_t fat_remove_directory(FatVolume& v, const std::vector<DosKey>& names) {
    FatMount m;
    FatPlace p;
    if (uint16_t error = place_of(v, names, true, m, p)) return error;
    // A path that names a file gets 03h, like a missing one.
    if (!p.slot || !(p.entry.attributes & attr::DIRECTORY)) return dos_error::PATH_NOT_FOUND;
    FatDirectory d;
    if (uint16_t error = read_subdirectory(m, p.entry.cluster, d)) return error;
    for (size_t i = 0; i < d.slot_count(); ++i) {
        SlotKind kind = slot_kind(d.slot(i));
        if (kind == SlotKind::End) break;
        // Names starting with a dot are passed over, which lets "." and ".." through; a label
        // counts as content. Deleted and long-name slots do not keep a directory from being
        // removed.
        if (kind == SlotKind::Label || (kind == SlotKind::Entry && decode_slot(d, i).key.bytes[0] != '.'))
            return dos_error::ACCESS_DENIED;
    }
    std::vector<uint32_t> chain;
    // The chain is gathered while the entry still stands, so a chain that cannot be followed ends
    // the call with nothing changed.
    if (uint16_t error = entry_chain(m, p.entry.cluster, chain)) return error;
    if (uint16_t error = remove_slot(m, p.dir, *p.slot)) return error;
    return release_clusters(m, chain);
}

uint16_t fat_delete(FatVolume& v, const std::vector<DosKey>& names) {
    FatMount m;
    FatPlace p;
    if (uint16_t error = place_of(v, names, true, m, p)) return error;
    if (!p.slot) return dos_error::FILE_NOT_FOUND;
    if (p.entry.attributes & (attr::DIRECTORY | attr::READ_ONLY)) return dos_error::ACCESS_DENIED;
    std::vector<uint32_t> chain;
    if (uint16_t error = entry_chain(m, p.entry.cluster, chain)) return error;
    // The entry goes first: a crash before the chain is freed leaves lost clusters only.
    if (uint16_t error = remove_slot(m, p.dir, *p.slot)) return error;
    return release_clusters(m, chain);
}

uint16_t fat_rename(FatVolume& v, const std::vector<DosKey>& from, const std::vector<DosKey>& to) {
    FatMount m;
    FatPlace source, target;
    if (uint16_t error = place_of(v, from, true, m, source)) return error;
    if (!source.slot) return dos_error::FILE_NOT_FOUND;
    if (to.empty()) return dos_error::PATH_NOT_FOUND;
    if (uint16_t error = walk(m, to, target)) return error;
    // This also refuses renaming an entry to the name it already has.
    if (target.slot) return dos_error::ACCESS_DENIED;
    size_t i = *source.slot;
    // Source and target are separate in-memory directories even when they are the same one on the
    // image, so this branch edits and writes source.dir alone.
    if (source.dir.cluster == target.dir.cluster) {
        // The long name goes in the same write as the new short name.
        size_t first = drop_long_name(source.dir, i);
        encode_name(to.back(), source.dir.slot(i));
        source.dir.slot(i)[SLOT_CASE] = 0;
        return write_slots(m, source.dir, first, i);
    }
    // A moved directory would keep a ".." entry naming its old parent, as nothing here rewrites
    // it.
    if (source.entry.attributes & attr::DIRECTORY) return dos_error::ACCESS_DENIED;
    size_t k = 0;
    // The target slot is secured before the source is removed, so a failure to get one leaves the
    // old entry in place.
    if (uint16_t error = claim_slot(m, target.dir, k)) return error;
    // Copied before remove_slot alters the source; attributes, times, size and first cluster move
    // along unchanged.
    std::memcpy(target.dir.slot(k), source.dir.slot(i), DIR_ENTRY_BYTES);
    encode_name(to.back(), target.dir.slot(k));
    target.dir.slot(k)[SLOT_CASE] = 0;
    // The old entry goes before the new one names the chain: a crash between them leaves
    // lost clusters, never two entries sharing one chain.
    if (uint16_t error = remove_slot(m, source.dir, i)) return error;
    return write_slot(m, target.dir, k);
}

uint16_t fat_get_attributes(FatVolume& v, const std::vector<DosKey>& names, uint8_t& out) {
    FatMount m;
    FatPlace p;
    if (uint16_t error = place_of(v, names, false, m, p)) return error;
    if (!p.slot) return dos_error::FILE_NOT_FOUND;
    out = p.entry.attributes;
    return 0;
}

uint16_t fat_set_attributes(FatVolume& v, const std::vector<DosKey>& names, uint8_t attributes) {
    if (attributes & ~SETTABLE) return dos_error::ACCESS_DENIED;
    FatMount m;
    FatPlace p;
    if (uint16_t error = place_of(v, names, true, m, p)) return error;
    if (!p.slot) return dos_error::FILE_NOT_FOUND;
    uint8_t* s = p.dir.slot(*p.slot);
    // The new bits replace the old ones except for the directory bit: 20h set to 02h becomes 02h,
    // while a directory's 10h set to 01h becomes 11h.
    s[SLOT_ATTRIBUTES] = static_cast<uint8_t>((s[SLOT_ATTRIBUTES] & attr::DIRECTORY) | attributes);
    return write_slot(m, p.dir, *p.slot);
}

uint16_t fat_label(FatVolume& v, std::optional<FatLabel>& out) {
    out.reset();
    FatMount m;
    FatDirectory root;
    if (uint16_t error = fat_mount(v, m, false)) return error;
    if (uint16_t error = read_directory(m, 0, root)) return error;
    for (size_t i = 0; i < root.slot_count(); ++i) {
        SlotKind kind = slot_kind(root.slot(i));
        if (kind == SlotKind::End) break;
        if (kind != SlotKind::Label) continue;
        const uint8_t* s = root.slot(i);
        FatLabel label;
        // Name and extension fields are read as one 11-byte text without a dot.
        label.text.assign(reinterpret_cast<const char*>(s), 11);
        // A first character E5h would mark the slot deleted, so the image stores a substitute that
        // is turned back here.
        if (s[0] == SLOT_E5_NAME) label.text[0] = static_cast<char>(SLOT_DELETED);
        while (!label.text.empty() && label.text.back() == ' ') label.text.pop_back();
        FatEntry e = decode_slot(root, i);
        label.date = e.date;
        label.time = e.time;
        // The first label ends the scan; an all-blank one is returned as an empty text, distinct
        // from no label.
        out = label;
        return 0;
    }
    return 0;
}

}  // namespace machine
