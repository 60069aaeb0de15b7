// Sorting a panel's list and putting its directories first.
#pragma once
#include <cstdint>

#include "program/dirmodel/dir_entry.hpp"

namespace dirmodel {

using CompareProc = int16_t (*)(const DirEntry& a, const DirEntry& b);

void sort_panel(int key);
void sort_entries(Near list, CompareProc compare);
// Sorts slots 1 to n; the end mark stays in place.
void heap_sort(Near list, CompareProc compare, int n);
// Valid only inside heap_sort, which sets the state it works on.
void sift_down();
int count_entries(Near list);
void move_directories_first(Near list);
// Overwrites slot last, so the caller must save it first.
void shift_slots_up(Near list, int first, int last);

// The comparisons return a negative value when a belongs before b.
int16_t compare_by_name(const DirEntry& a, const DirEntry& b);
int16_t compare_by_extension(const DirEntry& a, const DirEntry& b);
int16_t compare_by_size(const DirEntry& a, const DirEntry& b);
int16_t compare_by_date(const DirEntry& a, const DirEntry& b);

}  // namespace dirmodel
