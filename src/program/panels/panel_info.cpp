#include "program/panels/panel_info.hpp"

#include "program/core/panel.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "program/dirmodel/entry_line.hpp"
#include "program/panels/selection.hpp"
#include "program/platform/gateway.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/static_data.hpp"
#include "program/platform/strings.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"

namespace panels {

using namespace platform;

namespace {

constexpr int LABEL_ROW = 0;
constexpr int STATUS_ROW = 22;
constexpr uint16_t LABEL_BYTES = 20;
constexpr uint16_t STATUS_BYTES = 40;
constexpr uint16_t FCB_BYTES = 44;
constexpr int FCB_NAME = 8;  // of the extended FCB the search leaves in the transfer area
constexpr int LABEL_LENGTH = 11;

int drive_number(int letter) {
    if (letter == 0) return 0;
    return letter >= 'a' ? letter - 'a' + 1 : letter - 'A' + 1;
}

DiskInfo& info_of(const core::Panel& p) { return at<DiskInfo>(p.drive_info); }

// Draws the current panel's status line from its figures, and the other panel's when it shows
// the same drive. The words dir_size_k and marked_k hold only the low 16 bits of figures that
// may be larger, so the other panel's whole figures are computed again from its list and its
// own DiskInfo: marks and lists change only in the current panel, so these are the figures of
// its last refresh and its last mark change.
void draw_status_lines(const StatusFigures& f) {
    int w = core::current_panel();
    StackFrame text(STATUS_BYTES);
    status_text(text.text(), f.dir_size_k, f.space_left_k, f.marked_k);
    screen::draw_title(w, text.text(), screen::ATTR_REVERSE, STATUS_ROW);

    int o = core::other_panel();
    const core::Panel& other = core::panel(o);
    if (other.drive != core::current().drive) return;
    StatusFigures kept{other.dir_size_k, f.space_left_k, statics().marked_k[o]};
    if (other.entries != 0) {
        StatusFigures again = compute_figures(other.entries, info_of(other));
        kept.dir_size_k = again.dir_size_k;
        kept.marked_k = again.marked_k;
    }
    status_text(text.text(), kept.dir_size_k, kept.space_left_k, kept.marked_k);
    screen::draw_title(o, text.text(), screen::ATTR_REVERSE, STATUS_ROW);
}

// The figure computation for the current panel; its marked_k and space_left_k words are stored.
StatusFigures compute_current() {
    const core::Panel& p = core::current();
    StatusFigures f = compute_figures(p.entries, info_of(p));
    statics().marked_k[core::current_panel()] = static_cast<uint16_t>(f.marked_k);
    statics().space_left_k = static_cast<uint16_t>(f.space_left_k);
    return f;
}

bool panel_numbered(int w) { return w == 1 || w == 2; }

}  // namespace

bool read_disk_info(int drive_letter, DiskInfo& info) {
    dos_regs().ax = 0x3600;
    dos_regs().dx = static_cast<uint16_t>(drive_number(drive_letter));
    call_interrupt(0x21);
    if (dos_regs().ax == 0xFFFF) return false;
    info.total_clusters = dos_regs().dx;
    info.free_clusters = dos_regs().bx;
    info.cluster_bytes = static_cast<uint16_t>(dos_regs().ax * dos_regs().cx);
    return true;
}

void read_volume_label(int drive_letter, char* buffer) {
    StackFrame fcb(FCB_BYTES);
    uint8_t* b = fcb.bytes();
    b[0] = 0xFF;
    for (int i = 1; i <= 5; ++i) b[i] = ' ';
    b[6] = dirmodel::ATTR_VOLUME;
    b[7] = static_cast<uint8_t>(drive_number(drive_letter));
    for (int i = 8; i <= 18; ++i) b[i] = '?';
    dos_regs().ax = 0x1100;
    dos_regs().dx = fcb.offset;
    call_interrupt(0x21);
    buffer[0] = 0;
    if ((dos_regs().ax & 0xFF) != 0) return;
    string_copy_range(buffer, reinterpret_cast<const char*>(statics().transfer_area + FCB_NAME), 0,
                      LABEL_LENGTH - 1);
    for (int n = string_length(buffer); n > 0 && buffer[n - 1] == ' '; --n) buffer[n - 1] = 0;
}

StatusFigures compute_figures(Near list, const DiskInfo& info) {
    uint32_t cluster = static_cast<uint32_t>(cluster_low_mask(info)) + 1;
    // Clusters above 512 bytes count in whole K; smaller ones in half-K units, rounded up at
    // the end. The test is unsigned so that 32K and 64K clusters count in K too.
    bool whole_k = cluster > 512;
    int shift = whole_k ? 10 : 9;
    uint64_t all = 0, marked = 0;
    for (int i = 1; dirmodel::slot(list, i) != 0; ++i) {
        const dirmodel::DirEntry& e = dirmodel::entry_at(list, i);
        uint64_t units = dirmodel::occupied_bytes(dirmodel::entry_size(e), info) >> shift;
        all += units;
        if (e.colour == dirmodel::MARK_COLOUR) marked += units;
    }
    uint64_t free_clusters = info.free_clusters;
    if (whole_k) return {all, free_clusters * (cluster / 1024), marked};
    // The marked sum is rounded up even when nothing is marked: (0 + 1) >> 1 is still 0.
    return {(all + 1) >> 1, free_clusters / 2, (marked + 1) >> 1};
}

char* status_text(char* out, uint64_t dir_size_k, uint64_t space_left_k, uint64_t marked_k) {
    char figure[8];
    out[0] = 0;
    string_append(out, "dir. size:", dirmodel::format_figure(dir_size_k, figure, 6));
    if (marked_k == 0) string_append(out, "     disk left:", dirmodel::format_figure(space_left_k, figure, 6));
    else string_append(out, "        marked:", dirmodel::format_figure(marked_k, figure, 6));
    return out;
}

void refresh_panel_info() {
    int w = core::current_panel();
    if (!panel_numbered(w)) return;
    core::Panel& p = core::current();
    read_disk_info(p.drive.as_signed(), info_of(p));
    StackFrame label(LABEL_BYTES);
    read_volume_label(p.drive.as_signed(), label.text());

    StatusFigures f = compute_current();
    p.dir_size_k = static_cast<uint16_t>(f.dir_size_k);

    StackFrame title(LABEL_BYTES);
    if (label.text()[0] != 0) {
        string_copy_range(title.text(), label.text());
    } else {
        char letter[2] = {static_cast<char>(p.drive), 0};
        string_append(title.text(), "drive ", letter);
    }
    screen::draw_title(w, title.text(), screen::ATTR_BRIGHT, LABEL_ROW);
    draw_status_lines(f);
}

void draw_status() {
    if (!panel_numbered(core::current_panel())) return;
    StatusFigures f = compute_current();
    draw_status_lines(f);
}

void clear_marks() {
    core::Panel& p = core::current();
    Near list = p.entries;
    int first = p.current.as_signed() - p.pointer_row.as_signed();
    int last = first + p.last_row.as_signed();
    for (int i = 1; dirmodel::slot(list, i) != 0; ++i) {
        dirmodel::DirEntry& e = dirmodel::entry_at(list, i);
        if (e.colour == dirmodel::PLAIN_COLOUR) continue;
        e.colour = dirmodel::PLAIN_COLOUR;
        if (i >= first && i <= last) draw_entry_row(i - first, e);
    }
    draw_status();
}

}  // namespace panels
