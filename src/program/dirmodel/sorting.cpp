/*
 * Heap sorts a panel's list by moving the near pointers in its slots; the records themselves stay
 * where they are. heap_sort and sift_down share the list, the comparison and the heap bounds
 * through file-level variables, so one sort must finish before another starts. The comparisons put
 * directories last, and move_directories_first then lifts them to the front without disturbing
 * their order.
 */
#include "program/dirmodel/sorting.hpp"

#include "program/core/panel.hpp"
#include "program/panels/panel_info.hpp"
#include "program/panels/selection.hpp"
#include "program/platform/strings.hpp"
#include "program/screen/key_codes.hpp"

namespace dirmodel {

using platform::string_compare;

namespace {

// The heap sort's working state, for the duration of one sort.
Near g_list = 0;
CompareProc g_compare = nullptr;
int g_root = 0;  // k: the heap root being sifted
int g_size = 0;  // m: the heap's last slot

template <class T>
int16_t compare_descending(T a, T b) {
    // Reversed on purpose: the larger value counts as smaller, so big sizes and late dates come
    // first.
    if (a > b) return -1;
    if (a < b) return 1;
    return 0;
}

// Directories after files, so that move_directories_first can put the sorted directories in
// front; 0 when both are of the same kind.
int16_t directory_rule(const DirEntry& a, const DirEntry& b) {
    bool da = is_directory(a), db = is_directory(b);
    if (da && !db) return 1;
    if (!da && db) return -1;
    return 0;
}

// The size order's key: (size + c - 1) in whole K, the low bits not cleared first.
uint64_t size_key(const DirEntry& e, const panels::DiskInfo& info) {
    uint16_t low_mask = panels::cluster_low_mask(info);
    // With a low mask of 2047, sizes 1 and 1025 give keys 2 and 3, although both files occupy one
    // 2K cluster.
    return (static_cast<uint64_t>(entry_size(e)) + low_mask) >> 10;
}

CompareProc compare_for(int key) {
    switch (key) {
        case screen::KEY_F7: return compare_by_name;
        case screen::KEY_F8: return compare_by_extension;
        case screen::KEY_SHIFT_F7: return compare_by_size;
        case screen::KEY_SHIFT_F8: return compare_by_date;
        // A key without an order makes sort_panel return before it touches the disk or the list.
        default: return nullptr;
    }
}

}  // namespace

void sort_panel(int key) {
    CompareProc compare = compare_for(key);
    if (!compare) return;
    core::Panel& p = core::current();
    // Refreshed before sorting because compare_by_size takes the cluster mask from this record,
    // through the current panel.
    panels::read_disk_info(p.drive.as_signed(), platform::at<panels::DiskInfo>(p.drive_info));
    sort_entries(p.entries, compare);
    move_directories_first(p.entries);
    panels::draw_page(p.entries, 1);
}

void sort_entries(Near list, CompareProc compare) { heap_sort(list, compare, count_entries(list)); }

void heap_sort(Near list, CompareProc compare, int n) {
    g_list = list;
    g_compare = compare;
    // Slots above n / 2 have no children and are heaps already: with n = 5 the sifting starts at
    // slot 2. For n of 0 or 1 neither loop runs.
    g_root = n / 2 + 1;
    g_size = n;
    while (g_root > 1) {
        --g_root;
        sift_down();
    }
    // The first loop leaves g_root at 1, and this one depends on it. Each pass moves the greatest
    // entry behind the shrinking heap and sifts the one that replaced it.
    while (g_size > 1) {
        uint16_t t = slot(list, 1);
        slot(list, 1) = slot(list, g_size);
        slot(list, g_size) = t;
        --g_size;
        sift_down();
    }
    g_list = 0;
    g_compare = nullptr;
}

void sift_down() {
    int i = g_root;
    int j = 2 * i;
    uint16_t t = slot(g_list, i);
    while (j <= g_size) {
        // The j < g_size test keeps the comparison off slot g_size + 1, which holds an already
        // sorted entry or the end mark.
        if (j < g_size && g_compare(entry_at(g_list, j), entry_at(g_list, j + 1)) < 0) ++j;
        if (g_compare(platform::at<DirEntry>(t), entry_at(g_list, j)) >= 0) break;
        // The sifted pointer waits in t while greater children move up, and is stored once at the
        // end in the gap they leave.
        slot(g_list, i) = static_cast<uint16_t>(slot(g_list, j));
        i = j;
        j = 2 * i;
    }
    slot(g_list, i) = t;
}

int count_entries(Near list) {
    int n = 0;
    while (slot(list, n + 1) != 0) ++n;
    return n;
}

// Keeps the order within both kinds: F1 F2 D1 D2 becomes D1 F1 F2 D2, then D1 D2 F1 F2.
void move_directories_first(Near list) {
    int placed = 0;
    for (int i = 1; slot(list, i) != 0; ++i) {
        if (!is_directory(entry_at(list, i))) continue;
        ++placed;
        uint16_t t = slot(list, i);
        shift_slots_up(list, placed, i);
        slot(list, placed) = t;
    }
}

void shift_slots_up(Near list, int first, int last) {
    // Runs from the top down so that a slot is copied before it is overwritten.
    for (int j = last - 1; j >= first; --j) slot(list, j + 1) = static_cast<uint16_t>(slot(list, j));
}

int16_t compare_by_name(const DirEntry& a, const DirEntry& b) {
    if (int16_t d = directory_rule(a, b)) return d;
    int r = string_compare(a.name, b.name);
    if (r == 0) r = string_compare(a.extension, b.extension);
    return static_cast<int16_t>(r);
}

int16_t compare_by_extension(const DirEntry& a, const DirEntry& b) {
    if (int16_t d = directory_rule(a, b)) return d;
    int r = string_compare(a.extension, b.extension);
    if (r == 0) r = string_compare(a.name, b.name);
    return static_cast<int16_t>(r);
}

int16_t compare_by_size(const DirEntry& a, const DirEntry& b) {
    if (int16_t d = directory_rule(a, b)) return d;
    const auto& info = platform::at<panels::DiskInfo>(core::current().drive_info);
    if (int16_t r = compare_descending(size_key(a, info), size_key(b, info))) return r;
    return static_cast<int16_t>(string_compare(a.name, b.name));
}

int16_t compare_by_date(const DirEntry& a, const DirEntry& b) {
    if (int16_t d = directory_rule(a, b)) return d;
    // Packed DOS dates hold the year in the high bits, so plain number order is date order.
    if (int16_t r = compare_descending<uint16_t>(a.date, b.date)) return r;
    return compare_descending<uint16_t>(a.time, b.time);
}

}  // namespace dirmodel
