/*
 * Holds one copy of the FAT in memory, packed as on disk, and decodes or encodes its entries in
 * place. fat_load fills it and resets the dirty range and the free-space figures, fat_set changes
 * entries and keeps these up, and fat_store writes the dirty range out. Until fat_store runs, a
 * change exists in memory alone. The entry functions index without a bounds check, so callers keep
 * n within 0 to last_cluster.
 */
#include "machine/fatimage/fat_table.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace machine {

namespace {

constexpr uint32_t FAT12_MASK = 0xFFF, FAT12_BAD = 0xFF7, FAT12_END_FROM = 0xFF8;
constexpr uint32_t FAT16_BAD = 0xFFF7, FAT16_END_FROM = 0xFFF8;

void mark_dirty(FatTable& t, uint64_t from, uint64_t to) {
    t.dirty_from = std::min(t.dirty_from, from);
    t.dirty_to = std::max(t.dirty_to, to);
}

}  // namespace

uint32_t fat_get(const FatTable& t, uint32_t n) {
    if (t.type == FatType::Fat16) {
        uint32_t v = t.bytes[n * 2] | (t.bytes[n * 2 + 1] << 8);
        return v >= FAT16_END_FROM ? FAT_END : v;
    }
    // Two FAT12 entries share three bytes. Entries 2 and 3 lie in bytes 3 to 5: with 03h 40h 00h
    // there, entry 2 is the low 12 bits of 4003h, so 3, and entry 3 is 0040h shifted down, so 4.
    size_t at = n + n / 2;
    uint32_t pair = t.bytes[at] | (t.bytes[at + 1] << 8);
    uint32_t v = (n & 1) ? pair >> 4 : pair & FAT12_MASK;
    if (v >= FAT12_END_FROM) return FAT_END;
    return v == FAT12_BAD ? FAT16_BAD : v;
}

// Whether entry n is free, from its bytes.
bool entry_free(const FatTable& t, uint32_t n) {
    if (t.type == FatType::Fat16) return (t.bytes[n * 2] | t.bytes[n * 2 + 1]) == 0;
    size_t at = n + n / 2;
    uint32_t pair = t.bytes[at] | (t.bytes[at + 1] << 8);
    return ((n & 1) ? pair >> 4 : pair & FAT12_MASK) == 0;
}

void fat_set(FatTable& t, uint32_t n, uint32_t value) {
    if (n >= FIRST_CLUSTER && n <= t.last_cluster) {
        // Taken before the bytes change, and from the value cut to the entry's width, so the count
        // moves only when an entry really turns free or used.
        bool was_free = entry_free(t, n), now_free = (t.type == FatType::Fat16 ? value & 0xFFFF : value & FAT12_MASK) == 0;
        if (t.free_count != FAT_UNCOUNTED && was_free != now_free) {
            if (now_free) ++t.free_count;
            else --t.free_count;
        }
        if (now_free) t.free_from = std::min(t.free_from, n);
    }
    if (t.type == FatType::Fat16) {
        t.bytes[n * 2] = static_cast<uint8_t>(value);
        t.bytes[n * 2 + 1] = static_cast<uint8_t>(value >> 8);
        mark_dirty(t, n * 2, n * 2 + 2);
        return;
    }
    value &= FAT12_MASK;
    size_t at = n + n / 2;
    if (n & 1) {
        // The low half of this byte belongs to the even entry before it and must survive.
        t.bytes[at] = static_cast<uint8_t>((t.bytes[at] & 0x0F) | (value << 4));
        t.bytes[at + 1] = static_cast<uint8_t>(value >> 4);
    } else {
        t.bytes[at] = static_cast<uint8_t>(value);
        t.bytes[at + 1] = static_cast<uint8_t>((t.bytes[at + 1] & 0xF0) | (value >> 8));
    }
    mark_dirty(t, at, at + 2);
}

int read_at(int fd, uint64_t offset, void* buffer, size_t bytes) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (bytes) {
        ssize_t n = ::pread(fd, p, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // End of file gets -1, which no errno can be, so fat_load can tell a short image from a
        // failed read.
        if (n == 0) return -1;
        p += n;
        offset += static_cast<uint64_t>(n);
        bytes -= static_cast<size_t>(n);
    }
    return 0;
}

int write_at(int fd, uint64_t offset, const void* buffer, size_t bytes) {
    auto* p = static_cast<const uint8_t*>(buffer);
    while (bytes) {
        ssize_t n = ::pwrite(fd, p, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that makes no progress ends as an error, since the loop would otherwise never
        // finish.
        if (n == 0) return EIO;
        p += n;
        offset += static_cast<uint64_t>(n);
        bytes -= static_cast<size_t>(n);
    }
    return 0;
}

const char* fat_load(int fd, const FatGeometry& g, FatTable& out, int& io_error) {
    io_error = 0;
    out.type = g.type;
    out.last_cluster = g.last_cluster();
    out.bytes.assign(g.table_bytes, 0);
    out.dirty_from = UINT64_MAX;
    out.dirty_to = 0;
    out.free_count = FAT_UNCOUNTED;
    out.free_from = FIRST_CLUSTER;
    std::vector<uint8_t> copy(g.table_bytes);
    for (uint32_t i = 0; i < g.fat_count; ++i) {
        std::vector<uint8_t>& into = i == 0 ? out.bytes : copy;
        if (int err = read_at(fd, g.fat_offset + i * g.fat_bytes, into.data(), into.size())) {
            if (err < 0) return IMAGE_CUT_SHORT;
            io_error = err;
            return nullptr;
        }
        // Only the bytes that hold entries are compared; the unused tail of each copy may differ.
        if (i > 0 && copy != out.bytes) return "its FAT copies disagree";
    }
    return nullptr;
}

int fat_store(int fd, const FatGeometry& g, FatTable& t) {
    if (t.dirty_from >= t.dirty_to) return 0;
    for (uint32_t i = 0; i < g.fat_count; ++i)
        if (int err = write_at(fd, g.fat_offset + i * g.fat_bytes + t.dirty_from, t.bytes.data() + t.dirty_from,
                               t.dirty_to - t.dirty_from))
            return err;
    // Reset only once every copy is written: after a failure the range stays dirty, and the
    // mount's destructor then does not keep this table.
    t.dirty_from = UINT64_MAX;
    t.dirty_to = 0;
    return 0;
}

const char* fat_chain(const FatTable& t, uint32_t first, std::vector<uint32_t>& out) {
    out.clear();
    uint32_t c = first;
    while (c != 0) {
        if (c < FIRST_CLUSTER || c > t.last_cluster) return "a cluster chain leaves the disk";
        // A sound chain visits each cluster at most once, and there are last_cluster - 1 of them,
        // so reaching this length proves a repeat.
        if (out.size() >= t.last_cluster) return "a cluster chain loops";
        out.push_back(c);
        uint32_t next = fat_get(t, c);
        if (next == FAT_END) break;
        if (next == FAT_FREE) return "a cluster chain runs into a free cluster";
        c = next;
    }
    return nullptr;
}

uint32_t fat_free_count(FatTable& t) {
    if (t.free_count != FAT_UNCOUNTED) return t.free_count;
    uint32_t n = 0;
    for (uint32_t c = FIRST_CLUSTER; c <= t.last_cluster; ++c) n += entry_free(t, c);
    t.free_count = n;
    return n;
}

std::vector<uint32_t> fat_free_clusters(FatTable& t, uint32_t count) {
    std::vector<uint32_t> out;
    uint32_t c = std::max(t.free_from, FIRST_CLUSTER);
    while (c <= t.last_cluster && !entry_free(t, c)) ++c;
    // When the disk is full this is last_cluster + 1, until fat_set frees a cluster and lowers it
    // again.
    t.free_from = c;  // none below is free
    // The clusters found are not marked used here: a second call before fat_set claims them
    // returns the same ones. Fewer than count come back when space runs out.
    for (; c <= t.last_cluster && out.size() < count; ++c)
        if (entry_free(t, c)) out.push_back(c);
    return out;
}

}  // namespace machine
