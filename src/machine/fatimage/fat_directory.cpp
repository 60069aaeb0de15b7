#include "machine/dosdefs/dos_time.hpp"
#include "machine/fatimage/fat_directory.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "machine/dosdefs/attribute_bits.hpp"

namespace machine {

namespace {

constexpr uint8_t LONG_NAME = attr::READ_ONLY | attr::HIDDEN | attr::SYSTEM | attr::LABEL;
constexpr uint8_t ATTRIBUTE_BITS = 0x3F;
constexpr uint32_t LONG_CHECKSUM = 13;
constexpr uint8_t LONG_LAST = 0x40;  // on the long-name slot that holds the name's end
constexpr uint32_t NAME_BYTES = 8, NAME_AND_EXT = 11;

bool is_dot(const FatEntry& e) { return e.key.bytes[0] == '.'; }

// The checksum a long-name slot holds of its short entry's name.
uint8_t name_checksum(const uint8_t* slot) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < NAME_AND_EXT; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + slot[i]);
    return sum;
}

// Keeps a directory as it lies in the image now, while the kept FAT stands; a few at most.
// (Only a whole directory: a handle's one-slot view of its entry is none.)
void keep_directory(FatMount& m, const FatDirectory& d) {
    constexpr size_t KEPT_DIRECTORIES = 64;
    FatKept& kept = m.volume->kept;
    const FatGeometry& g = m.geometry;
    uint32_t piece = d.cluster == 0 ? g.root_entries * DIR_ENTRY_BYTES : g.cluster_bytes();
    if (!kept.valid || d.extent_bytes != piece || d.bytes.size() != d.extents.size() * piece) return;
    // One kept where d lies already took every write that landed in it.
    auto it = kept.directories.find(d.cluster);
    if (it != kept.directories.end() && it->second.extents == d.extents && it->second.bytes.size() == d.bytes.size())
        return;
    if (kept.directories.size() >= KEPT_DIRECTORIES && !kept.directories.count(d.cluster)) kept.directories.clear();
    kept.directories[d.cluster] = FatKeptDirectory{d.extents, d.bytes};
}

}  // namespace

SlotKind slot_kind(const uint8_t* slot) {
    if (slot[0] == SLOT_END) return SlotKind::End;
    if (slot[0] == SLOT_DELETED) return SlotKind::Free;
    uint8_t a = slot[SLOT_ATTRIBUTES] & ATTRIBUTE_BITS;
    if (a == LONG_NAME) return SlotKind::LongName;
    return a & attr::LABEL ? SlotKind::Label : SlotKind::Entry;
}

FatEntry decode_slot(const FatDirectory& d, size_t i) {
    const uint8_t* s = d.slot(i);
    FatEntry e;
    // Each part's trailing blanks become the key's NUL padding.
    auto part = [&](uint32_t from, uint32_t length) {
        uint32_t end = length;
        while (end > 0 && s[from + end - 1] == ' ') --end;
        for (uint32_t k = 0; k < end; ++k) e.key.bytes[from + k] = dos_upper(s[from + k]);
    };
    part(0, NAME_BYTES);
    part(NAME_BYTES, NAME_AND_EXT - NAME_BYTES);
    if (e.key.bytes[0] == SLOT_E5_NAME) e.key.bytes[0] = SLOT_DELETED;
    e.attributes = s[SLOT_ATTRIBUTES] & ATTRIBUTE_BITS;
    e.time = static_cast<uint16_t>(get_word(s + SLOT_TIME));
    e.date = static_cast<uint16_t>(get_word(s + SLOT_DATE));
    e.cluster = get_word(s + SLOT_CLUSTER);
    e.size = e.attributes & attr::DIRECTORY ? 0 : get_long(s + SLOT_SIZE);
    e.dir_cluster = d.cluster;
    e.slot = static_cast<uint32_t>(i);
    e.offset = d.slot_offset(i);
    return e;
}

void encode_name(const DosKey& key, uint8_t* slot) {
    for (uint32_t i = 0; i < NAME_AND_EXT; ++i) slot[i] = key.bytes[i] ? key.bytes[i] : ' ';
    if (slot[0] == SLOT_DELETED) slot[0] = SLOT_E5_NAME;
}

void stamp_now(uint8_t* slot) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint16_t date = 0, time = 0;
    dos_date_time(now, date, time);
    put_word(slot + SLOT_TIME, time);
    put_word(slot + SLOT_DATE, date);
}

void fill_new_slot(uint8_t* slot, const DosKey& key, uint8_t attributes, uint32_t cluster, uint32_t size) {
    std::memset(slot, 0, DIR_ENTRY_BYTES);
    encode_name(key, slot);
    slot[SLOT_ATTRIBUTES] = attributes;
    stamp_now(slot);
    put_word(slot + SLOT_CLUSTER, cluster);
    put_long(slot + SLOT_SIZE, size);
}

uint16_t entry_chain(FatMount& m, uint32_t first, std::vector<uint32_t>& out) {
    if (const char* damage = fat_chain(m.table, first, out)) return fat_damaged(m, damage);
    return 0;
}

namespace {

// Reads the directory at cluster into out. One that is kept is copied, or with take its bytes
// are moved into out (taken set), to be put back before the kept directories change.
uint16_t load_directory(FatMount& m, uint32_t cluster, FatDirectory& out, bool take, bool& taken) {
    taken = false;
    const FatGeometry& g = m.geometry;
    out = FatDirectory{};
    out.cluster = cluster;
    if (cluster == 0) {
        out.extents = {g.root_offset};
        out.extent_bytes = g.root_entries * DIR_ENTRY_BYTES;
    } else {
        std::vector<uint32_t> chain;
        if (uint16_t error = entry_chain(m, cluster, chain)) return error;
        if (static_cast<uint64_t>(chain.size()) * g.cluster_bytes() > MAX_DIRECTORY_SLOTS * DIR_ENTRY_BYTES)
            return fat_damaged(m, "a directory is longer than DOS allows");
        for (uint32_t c : chain) out.extents.push_back(g.cluster_offset(c));
        out.extent_bytes = g.cluster_bytes();
    }
    FatKept& kept = m.volume->kept;
    if (kept.valid) {
        auto it = kept.directories.find(cluster);
        if (it != kept.directories.end() && it->second.extents == out.extents &&
            it->second.bytes.size() == out.extents.size() * out.extent_bytes) {
            if (take) {
                out.bytes = std::move(it->second.bytes);
                taken = true;
            } else {
                out.bytes = it->second.bytes;
            }
            return 0;
        }
    }
    out.bytes.resize(out.extents.size() * out.extent_bytes);
    // Clusters that follow each other on the disk are read in one piece.
    for (size_t i = 0, run = 1; i < out.extents.size(); i += run) {
        run = 1;
        while (i + run < out.extents.size() && out.extents[i + run] == out.extents[i] + run * out.extent_bytes) ++run;
        if (int err = read_at(m.fd, out.extents[i], out.bytes.data() + i * out.extent_bytes, run * out.extent_bytes))
            return err < 0 ? fat_damaged(m, IMAGE_CUT_SHORT) : dos_error_from_errno(err);
    }
    keep_directory(m, out);
    return 0;
}

// Gives a taken directory's bytes back to its kept place.
void put_back(FatMount& m, FatDirectory& d) {
    auto& kept = m.volume->kept.directories;
    auto it = kept.find(d.cluster);
    if (it == kept.end() || !it->second.bytes.empty() || it->second.extents != d.extents) return;
    it->second.bytes = std::move(d.bytes);
}

// A sub-directory begins with its "." entry naming itself; clusters that do not (a file's,
// say) are never written as a directory.
uint16_t check_itself(FatMount& m, const FatDirectory& d) {
    if (d.cluster == 0) return 0;
    FatEntry first = d.slot_count() && slot_kind(d.slot(0)) == SlotKind::Entry ? decode_slot(d, 0) : FatEntry{};
    bool itself = is_dot(first) && first.key.bytes[1] != '.' && first.cluster == d.cluster;
    return itself ? 0 : fat_damaged(m, "a directory entry names clusters that hold no directory");
}

}  // namespace

uint16_t read_directory(FatMount& m, uint32_t cluster, FatDirectory& out) {
    bool taken = false;
    return load_directory(m, cluster, out, false, taken);
}

uint16_t check_entry(FatMount& m, const FatEntry& e) {
    const FatGeometry& g = m.geometry;
    bool directory = e.attributes & attr::DIRECTORY;
    if (e.cluster != 0 && !g.in_data(e.cluster))
        return fat_damaged(m, "a directory entry names a cluster past the end");
    if (directory && e.cluster == 0 && !is_dot(e)) return fat_damaged(m, "a directory entry has no cluster");
    return 0;
}

SlotName slot_name(const DosKey& pattern) {
    DosKey upper;
    for (size_t k = 0; k < upper.bytes.size(); ++k) upper.bytes[k] = dos_upper(pattern.bytes[k]);
    SlotName out;
    encode_name(upper, out.bytes.data());
    return out;
}

namespace {

using UpperTable = std::array<uint8_t, 256>;

// dos_upper of every byte, so that a search compares without a call per slot.
const UpperTable& upper_table() {
    static const UpperTable table = [] {
        UpperTable t{};
        for (size_t c = 0; c < t.size(); ++c) t[c] = dos_upper(static_cast<uint8_t>(c));
        return t;
    }();
    return table;
}

bool name_matches(const uint8_t* slot, const SlotName& wanted, const UpperTable& upper) {
    for (uint32_t k = 0; k < NAME_AND_EXT; ++k) {
        uint8_t w = wanted.bytes[k], c = slot[k];
        if (w != c && w != WILDCARD && w != upper[c]) return false;
    }
    return true;
}

// Whether any of eight bytes has an upper case of its own: a small letter, or a byte from 80h.
bool may_fold(uint64_t x) {
    constexpr uint64_t ONES = 0x0101010101010101, HIGH = 0x8080808080808080;
    uint64_t low = x & ~HIGH;  // each byte below 80h, so that no sum carries into the next
    uint64_t from_a = (low + (0x80 - 'a') * ONES) & HIGH, past_z = (low + (0x80 - 'z' - 1) * ONES) & HIGH;
    return ((from_a & ~past_z) | (x & HIGH)) != 0;
}

}  // namespace

bool slot_matches(const uint8_t* slot, const SlotName& wanted) { return name_matches(slot, wanted, upper_table()); }

std::optional<size_t> find_slot(const FatDirectory& d, const DosKey& key) {
    SlotName wanted = slot_name(key);
    const UpperTable& upper = upper_table();
    bool exact = std::find(wanted.bytes.begin(), wanted.bytes.end(), WILDCARD) == wanted.bytes.end();
    uint64_t head = 0;
    std::memcpy(&head, wanted.bytes.data(), sizeof head);
    for (size_t i = 0, count = d.slot_count(); i < count; ++i) {
        // The name before the kind, which matters only for a match; the first eight bytes as
        // one word first: when they differ and none can fold, the name is another.
        const uint8_t* s = d.slot(i);
        if (s[0] == SLOT_END) break;
        uint64_t x = 0;
        std::memcpy(&x, s, sizeof x);
        if (exact && x != head && !may_fold(x)) continue;
        if (name_matches(s, wanted, upper) && slot_kind(s) == SlotKind::Entry) return i;
    }
    return std::nullopt;
}

uint16_t read_subdirectory(FatMount& m, uint32_t cluster, FatDirectory& out) {
    if (uint16_t error = read_directory(m, cluster, out)) return error;
    return check_itself(m, out);
}

FatDirectoryView::~FatDirectoryView() {
    if (taken) put_back(*mount, dir);
}

uint16_t view_subdirectory(FatMount& m, uint32_t cluster, FatDirectoryView& out) {
    out.mount = &m;
    if (uint16_t error = load_directory(m, cluster, out.dir, true, out.taken)) return error;
    return check_itself(m, out.dir);
}

uint16_t walk(FatMount& m, const std::vector<DosKey>& names, FatPlace& out) {
    // The directories on the way are searched in their kept bytes, taken and put back, and
    // only the last one is copied.
    uint32_t cluster = 0;
    for (size_t level = 0; level + 1 < names.size(); ++level) {
        FatEntry e;
        {
            FatDirectoryView view;
            if (uint16_t error = view_subdirectory(m, cluster, view)) return error;
            std::optional<size_t> at = find_slot(view.dir, names[level]);
            if (!at) return dos_error::PATH_NOT_FOUND;
            e = decode_slot(view.dir, *at);
        }
        if (!(e.attributes & attr::DIRECTORY)) return dos_error::PATH_NOT_FOUND;
        if (uint16_t error = check_entry(m, e)) return error;
        cluster = e.cluster;
    }
    if (uint16_t error = read_subdirectory(m, cluster, out.dir)) return error;
    out.slot = find_slot(out.dir, names.back());
    if (!out.slot) return 0;
    out.entry = decode_slot(out.dir, *out.slot);
    return check_entry(m, out.entry);
}

uint16_t open_directory(FatMount& m, const std::vector<DosKey>& names, FatDirectory& out) {
    if (names.empty()) return read_directory(m, 0, out);
    FatPlace place;
    if (uint16_t error = walk(m, names, place)) return error;
    if (!place.slot || !(place.entry.attributes & attr::DIRECTORY)) return dos_error::PATH_NOT_FOUND;
    // ".." of a directory in the root names cluster 0, the root itself.
    return read_subdirectory(m, place.entry.cluster, out);
}

uint16_t write_slots(FatMount& m, const FatDirectory& d, size_t first, size_t last) {
    const size_t per_extent = d.extent_bytes / DIR_ENTRY_BYTES;
    while (first <= last) {
        size_t end = std::min(last, (first / per_extent + 1) * per_extent - 1);
        if (int err = fat_write_at(m, d.slot_offset(first), d.slot(first), (end - first + 1) * DIR_ENTRY_BYTES))
            return dos_error_from_errno(err);
        first = end + 1;
    }
    keep_directory(m, d);  // as it now lies in the image
    return 0;
}

uint16_t claim_slot(FatMount& m, FatDirectory& d, size_t& out) {
    for (size_t i = 0, count = d.slot_count(); i < count; ++i) {
        // A slot's first byte alone tells a free slot and the end mark.
        uint8_t first = d.slot(i)[0];
        if (first == SLOT_DELETED) {
            out = i;
            return 0;
        }
        if (first != SLOT_END) continue;
        // Slots after the end mark count as unused whatever they hold: the next one becomes
        // the end before this one is taken, so nothing left there ever shows.
        if (i + 1 < d.slot_count() && d.slot(i + 1)[0] != SLOT_END) {
            std::memset(d.slot(i + 1), 0, DIR_ENTRY_BYTES);
            if (uint16_t error = write_slot(m, d, i + 1)) return error;
        }
        out = i;
        return 0;
    }
    const FatGeometry& g = m.geometry;
    if (d.cluster == 0 || d.slot_count() + g.cluster_bytes() / DIR_ENTRY_BYTES > MAX_DIRECTORY_SLOTS)
        return dos_error::ACCESS_DENIED;
    std::vector<uint32_t> fresh = fat_free_clusters(m.table, 1);
    if (fresh.empty()) return dos_error::ACCESS_DENIED;
    std::vector<uint32_t> chain;
    if (uint16_t error = entry_chain(m, d.cluster, chain)) return error;
    // Zeroed, then marked as a chain of its own (a lost cluster until linked), then linked.
    std::vector<uint8_t> zeros(g.cluster_bytes(), 0);
    if (int err = fat_write_at(m, g.cluster_offset(fresh[0]), zeros.data(), zeros.size()))
        return dos_error_from_errno(err);
    fat_set(m.table, fresh[0], FAT_END);
    if (uint16_t error = fat_commit(m)) return error;
    fat_set(m.table, chain.back(), fresh[0]);
    if (uint16_t error = fat_commit(m)) return error;
    out = d.slot_count();
    d.extents.push_back(g.cluster_offset(fresh[0]));
    d.bytes.insert(d.bytes.end(), zeros.begin(), zeros.end());
    return 0;
}

size_t drop_long_name(FatDirectory& d, size_t i) {
    uint8_t sum = name_checksum(d.slot(i));
    size_t first = i;
    while (first > 0) {
        uint8_t* s = d.slot(first - 1);
        if (slot_kind(s) != SlotKind::LongName || s[LONG_CHECKSUM] != sum) break;
        bool last = s[0] & LONG_LAST;
        s[0] = SLOT_DELETED;
        --first;
        if (last) break;
    }
    return first;
}

uint16_t remove_slot(FatMount& m, FatDirectory& d, size_t i) {
    size_t first = drop_long_name(d, i);
    d.slot(i)[0] = SLOT_DELETED;
    return write_slots(m, d, first, i);
}

uint16_t release_clusters(FatMount& m, const std::vector<uint32_t>& clusters) {
    for (uint32_t c : clusters) {
        fat_set(m.table, c, FAT_FREE);
        m.volume->kept.directories.erase(c);
    }
    return fat_commit(m);
}

}  // namespace machine
