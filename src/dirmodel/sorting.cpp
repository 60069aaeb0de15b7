/*
 * Counts the entries of a slot list, which start at slot 1 and end at the first zero slot.
 */
#include "dirmodel/sorting.hpp"

namespace dirmodel {

// Stand-in until sorting is built.
void sort_panel(int) {}
void sort_entries(Near, CompareProc) {}
void heap_sort(Near, CompareProc, int) {}
void sift_down() {}
int count_entries(Near list) {
    // With slots 1 to 3 filled and slot 4 zero, the loop stops at 3.
    int n = 0;
    while (slot(list, n + 1) != 0) ++n;
    return n;
}
void move_directories_first(Near) {}
void shift_slots_up(Near, int, int) {}
int16_t compare_by_name(const DirEntry&, const DirEntry&) { return 0; }
int16_t compare_by_extension(const DirEntry&, const DirEntry&) { return 0; }
int16_t compare_by_size(const DirEntry&, const DirEntry&) { return 0; }
int16_t compare_by_date(const DirEntry&, const DirEntry&) { return 0; }

}  // namespace dirmodel
