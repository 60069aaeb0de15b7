#include "program/prompts/path_prompts.hpp"

#include "program/core/panel.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "program/dirmodel/sorting.hpp"
#include "program/panels/entry_paths.hpp"
#include "program/panels/panel_info.hpp"
#include "program/panels/path_edit.hpp"
#include "program/panels/selection.hpp"
#include "program/platform/memory_pool.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/line_input.hpp"
#include "program/prompts/messages.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/key_codes.hpp"
#include "program/screen/window.hpp"

namespace prompts {

using namespace platform;
using core::PATH_BUFFER_SIZE;

namespace {

// The two blocks a new directory for a panel needs, taken before anything else happens.
struct NewListing {
    Near path = 0;
    Near list = 0;
};

bool allocate_listing(NewListing& n) {
    n.path = pool_alloc(PATH_BUFFER_SIZE);
    if (n.path) n.list = pool_alloc(dirmodel::ENTRY_LIST_BYTES);
    if (n.list) return true;
    message_and_wait("Out of memory. ");
    if (n.path) pool_free(n.path);
    return false;
}

void free_listing(const NewListing& n) {
    pool_free(n.list);
    pool_free(n.path);
}

// A freshly read list: directories in front, nothing marked.
void prepare_list(Near list) {
    dirmodel::move_directories_first(list);
    for (int i = 1; dirmodel::slot(list, i) != 0; ++i) dirmodel::entry_at(list, i).colour = dirmodel::PLAIN_COLOUR;
}

// Gives panel t the new path and list and draws it from index and row: it becomes the current
// panel, its old list and path are freed.
void install_listing(int t, const NewListing& n, int drive, int index, int row) {
    core::set_current_panel(t);
    core::Panel& p = core::current();
    {
        // The title is the path without its trailing backslash: C:\DOS\ shows as C:\DOS.
        StackFrame title(PATH_BUFFER_SIZE);
        const char* path = text_at(n.path, PATH_BUFFER_SIZE);
        string_copy_range(title.text(), path, 0, string_length(path) - 2);
        p.last_row = static_cast<uint16_t>(screen::draw_title(t, title.text(), screen::ATTR_REVERSE));
    }
    p.drive = static_cast<uint16_t>(drive);
    panels::free_entry_list(p.entries);
    p.entries = n.list;
    if (p.path) pool_free(p.path);
    p.path = n.path;
    panels::refresh_panel_info();
    panels::draw_page(p.entries, index, row);
    p.content = core::CONTENT_LIST;
}

}  // namespace

void open_panel_path(int key, const char* path, int index, int row) {
    int t = key == screen::KEY_F5 ? 1 : 2;
    NewListing n;
    if (!allocate_listing(n)) return;
    char* buffer = text_at(n.path, PATH_BUFFER_SIZE);
    if (path) {
        if (!panels::join_within(buffer, PATH_BUFFER_SIZE, {path})) {
            message_and_wait("Invalid path");
            free_listing(n);
            return;
        }
    } else {
        do {
            if (!input_line("New path ? ", buffer)) {
                free_listing(n);
                return;
            }
        } while (!panels::change_path(buffer, t));
    }
    dirmodel::read_directory(buffer, n.list);
    prepare_list(n.list);
    int drive = core::start_drive();
    if (buffer[0] != '\0' && buffer[1] == ':') {
        drive = static_cast<unsigned char>(buffer[0]);
        if (drive >= 'a' && drive <= 'z') drive -= 'a' - 'A';
    }
    if (index == 0) {
        index = 1;
        row = 0;
    }
    // A directory read again with fewer entries than the kept index (a child program removed
    // some) gets its pointer on its last entry, never on slots past the end of the list; the
    // empty row just after the list, where deleting the last entry leaves it, is kept.
    if (int count = dirmodel::count_entries(n.list); index > count + 1) {
        int last = count > 0 ? count : 1;
        row -= index - last;
        index = last;
        if (row < 0) row = 0;
    }
    install_listing(t, n, drive, index, row);
}

void enter_subdirectory(int key) {
    int t = key == screen::KEY_F3 ? 1 : 2;
    int from = core::current_panel();
    core::Panel& source = core::current();
    int cur = source.current.as_signed();
    if (dirmodel::slot(source.entries, cur) == 0) return;  // no entry under the pointer
    dirmodel::DirEntry& entry = dirmodel::entry_at(source.entries, cur);
    if (!dirmodel::is_directory(entry)) return;
    NewListing n;
    if (!allocate_listing(n)) return;

    int row = source.pointer_row.as_signed();
    entry.colour = dirmodel::MARK_COLOUR;  // shown marked while the directory is read
    panels::draw_entry_row(row, entry);
    panels::show_pointer(row);
    auto unmark = [&] {
        entry.colour = dirmodel::PLAIN_COLOUR;
        panels::draw_entry_row(row, entry);
        screen::set_window_cursor(from, row, 0);
    };

    char* buffer = text_at(n.path, PATH_BUFFER_SIZE);
    // A path too long for the buffer is no directory DOS could change to either.
    bool fits = panels::entry_path(buffer, PATH_BUFFER_SIZE, core::panel_path(source), entry, false);
    if (!fits) message_and_wait("Invalid path");
    if (!fits || !panels::change_path(buffer, t)) {
        unmark();
        free_listing(n);
        return;
    }
    dirmodel::read_directory(buffer, n.list);
    unmark();
    prepare_list(n.list);
    int drive = t != from ? core::panel(from).drive : core::panel(t).drive;
    install_listing(t, n, drive, 1, 0);
}

}  // namespace prompts
