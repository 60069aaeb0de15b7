#include "program/fileops/copy_engine.hpp"

#include "program/dirmodel/fs_primitives.hpp"
#include "program/platform/file_handles.hpp"
#include "program/platform/gateway.hpp"
#include "program/platform/memory_pool.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/messages.hpp"

namespace fileops {

using namespace platform;
using dirmodel::DirEntry;

namespace {

constexpr uint16_t INVALID_DRIVE = 0xFFFF;

// text + name on the message line, then a key.
void report(const char* text, const char* name) {
    StackFrame line(TEXT_BUFFER_SIZE);
    string_append(line.text(), text, name);
    prompts::message_and_wait(line.text());
}

bool is_floppy(char letter) { return letter == 'A' || letter == 'B'; }

// The open copy is given up: both files closed, what was written of it deleted.
void drop_partial_copy(int source, int destination, const char* destination_path) {
    file_close(source);
    file_close(destination);
    dirmodel::delete_file(destination_path);
    report("Error writing ", destination_path);
}

// Reads the source to its end into the destination; false on a failed read or a short write.
bool copy_contents(int source, int destination, char* buffer, int size) {
    for (;;) {
        int count = file_read(source, buffer, size);
        if (count == FILE_ERROR) return false;
        if (count == 0) return true;
        if (file_write(destination, buffer, count) != count) return false;
    }
}

// Creates the destination, asking first to delete it when it is protected; FILE_ERROR when
// the user refuses or it cannot be created (reported).
int create_destination(const char* path) {
    for (;;) {
        int handle = file_create(path);
        if (handle != FILE_ERROR) return handle;
        if (!dirmodel::is_read_only(path)) {
            report("Cannot create ", path);
            return FILE_ERROR;
        }
        StackFrame question(TEXT_BUFFER_SIZE);
        string_append(question.text(), path, " is protected. Delete it? ");
        if (!prompts::ask_yes_no(question.text())) return FILE_ERROR;
        // A file DOS will not delete (the source itself, reached through another path) is
        // not asked about again.
        if (!dirmodel::delete_file(path)) {
            report("Cannot create ", path);
            return FILE_ERROR;
        }
    }
}

}  // namespace

uint32_t clusters_needed(uint32_t size, uint32_t cluster_bytes) {
    if (cluster_bytes == 0) return 0;
    return size / cluster_bytes + (size % cluster_bytes != 0 ? 1 : 0);
}

bool check_destination_space(const char* destination, const DirEntry& entry) {
    char letter = destination[0];
    call_with(0x21, 0x3600, 0, 0, static_cast<uint16_t>(letter - 64));
    DosRegs& r = dos_regs();
    if (r.ax == INVALID_DRIVE) {
        prompts::message_and_wait("destination drive invalid");
        return false;
    }
    uint16_t free_clusters = r.bx;
    uint32_t needed = clusters_needed(dirmodel::entry_size(entry), static_cast<uint32_t>(r.ax) * r.cx);
    if (needed <= free_clusters || free_clusters == SATURATED_CLUSTERS) return true;
    if (is_floppy(letter)) {
        if (!prompts::ask_yes_no("insufficient space, do you wish to change disk? (Y/N) ")) return false;
        prompts::message_and_wait("change disk now ");
        return true;
    }
    prompts::message_and_wait("insufficient disk space to continue");
    return false;
}

bool copy_file(const char* source_dir, const char* name, uint16_t date, uint16_t time,
               const char* destination_dir) {
    StackFrame source_path(TEXT_BUFFER_SIZE), destination_path(TEXT_BUFFER_SIZE);
    string_append(source_path.text(), source_dir, name);
    string_append(destination_path.text(), destination_dir, name);

    int source = file_open(source_path.text());
    if (source == FILE_ERROR) {
        report("Cannot open ", source_path.text());
        return false;
    }
    auto size = static_cast<uint16_t>(pool_largest() & ~(COPY_BLOCK - 1u));
    Near buffer = size ? pool_alloc(size) : 0;
    if (buffer == 0) {
        file_close(source);
        prompts::message_and_wait("No memory left for copy buffer");
        return false;
    }
    int destination = create_destination(destination_path.text());
    if (destination == FILE_ERROR) {
        file_close(source);
        pool_free(buffer);
        return false;
    }
    if (!copy_contents(source, destination, text_at(buffer, size), size)) {
        drop_partial_copy(source, destination, destination_path.text());
        pool_free(buffer);
        return false;
    }
    file_close(source);
    dirmodel::set_file_time(destination, date, time);
    // The copy counts only once the host has taken all of it: a failed close is a failed write.
    bool closed = file_close(destination) != FILE_ERROR;
    pool_free(buffer);
    if (!closed) {
        dirmodel::delete_file(destination_path.text());
        report("Error writing ", destination_path.text());
    }
    return closed;
}

int count_marked(Near list) {
    int count = 0;
    for (int i = 1; dirmodel::slot(list, i) != 0; ++i)
        if (dirmodel::entry_at(list, i).colour == dirmodel::MARK_COLOUR) ++count;
    return count;
}

void remove_entry_slot(Near list, int index) {
    for (; dirmodel::slot(list, index) != 0; ++index)
        dirmodel::slot(list, index) = dirmodel::slot(list, index + 1);
}

char* append_file_name(char* dest, const DirEntry& entry) {
    return string_append(dest, entry.name, ".", entry.extension);
}

}  // namespace fileops
