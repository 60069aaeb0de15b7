// INT 21h file, directory and search functions over host directories.
#include "machine/dos_files.hpp"

namespace machine {

void add_file_functions(DosTable& table) {
    add_find_functions(table);
    add_handle_functions(table);
    add_disk_functions(table);
    add_entry_functions(table);
}

}  // namespace machine
