#include "program/viewrun/file_viewer.hpp"

#include <cstring>

#include "program/core/panel.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "program/help/help_page.hpp"
#include "program/platform/file_handles.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/static_data.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/command_menu.hpp"
#include "program/prompts/messages.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/key_codes.hpp"
#include "program/screen/window.hpp"

namespace viewrun {

using namespace platform;

namespace {

constexpr uint8_t VIEW_CHOICES[] = {prompts::item::TEXT_DUMP, prompts::item::HEX_DUMP, 0};
constexpr char CR = 13;
constexpr char LF = 10;
constexpr char TAB = 9;

enum class Choice { None, Text, Hex };

// The choice menu: h or t decide, Enter takes the selected item, Esc gives up.
Choice choose_dump() {
    prompts::show_menu(VIEW_CHOICES);
    for (;;) {
        int key = screen::read_key();
        if (key == 'h' || key == 'H') return Choice::Hex;
        if (key == 't' || key == 'T') return Choice::Text;
        if (key == screen::KEY_ENTER)
            return VIEW_CHOICES[prompts::menu_selection()] == prompts::item::HEX_DUMP ? Choice::Hex : Choice::Text;
        if (key == screen::KEY_ESCAPE) return Choice::None;
        prompts::move_menu_selection(key);
    }
}

void blank_page() { screen::scroll_up(core::current_panel(), 0); }

// After a full page: PgDn, Space or Enter turn it (true); Esc aborts (false).
bool next_page() {
    for (;;) {
        int key = screen::read_key();
        if (key == screen::KEY_PGDN || key == screen::KEY_SPACE || key == screen::KEY_ENTER) {
            blank_page();
            return true;
        }
        if (key == screen::KEY_ESCAPE) return false;
    }
}

// Opens the file; on failure says so with the path and " not on disk".
int open_for_view(char* path) {
    int handle = file_open(path);
    if (handle == FILE_ERROR) {
        string_append(path, " not on disk");
        prompts::message_and_wait(path);
    }
    return handle;
}

bool is_line_end(char c) { return c == CR || c == LF; }

// One hex line of the 16 bytes at data: two blanks, the 51-character hex column, four blanks,
// the character column between stars, two blanks.
void build_hex_line(const uint8_t* data, char* line) {
    StaticData& s = statics();
    char* hex = s.hex_column;
    char* chars = s.char_column;
    int h = 0;
    for (int k = 0; k < HEX_LINE_BYTES; ++k) {
        hex[h++] = hex_digit_high(data[k]);
        hex[h++] = hex_digit_low(data[k]);
        hex[h++] = ' ';
        if (k == 3 || k == 7 || k == 11) hex[h++] = ' ';
        chars[k] = data[k] >= 32 && data[k] <= 126 ? static_cast<char>(data[k]) : '.';
    }
    hex[h] = 0;
    chars[HEX_LINE_BYTES] = 0;
    line[0] = 0;
    string_append(line, "  ", hex, "    *", chars, "*  ");
}

}  // namespace

char hex_digit_high(uint8_t b) { return hex_digit_low(static_cast<uint8_t>(b >> 4)); }

char hex_digit_low(uint8_t b) {
    int v = b & 0x0F;
    return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10);
}

void show_view_line(int row, const char* text) {
    screen::set_window_cursor(core::current_panel(), row, 0);
    screen::write_text(core::current_panel(), text, screen::ATTR_NORMAL);
}

void hex_dump(char* path) {
    int handle = open_for_view(path);
    if (handle == FILE_ERROR) return;
    StaticData& s = statics();
    uint8_t* data = s.view_data;
    char* line = s.view_line;
    int row = 0;
    blank_page();
    for (bool last = false; !last;) {
        std::memset(data, 0, VIEW_BLOCK);
        int n = file_read(handle, reinterpret_cast<char*>(data), VIEW_BLOCK);
        last = n < VIEW_BLOCK;
        for (int p = 0; p < n; p += HEX_LINE_BYTES) {
            build_hex_line(data + p, line);
            show_view_line(row++, line);
            if (row > VIEW_PAGE_LINES - 1) {
                if (!next_page()) {
                    file_close(handle);
                    return;
                }
                row = 0;
            }
        }
    }
    prompts::message_and_wait("End of file ");
    file_close(handle);
}

void text_dump(char* path) {
    int handle = open_for_view(path);
    if (handle == FILE_ERROR) return;
    StaticData& s = statics();
    char* data = reinterpret_cast<char*>(s.view_data);
    char* line = s.view_line;
    int length = 0;
    int row = 0;
    line[0] = 0;
    blank_page();
    for (bool last = false; !last;) {
        int n = file_read(handle, data, VIEW_BLOCK);
        last = n < VIEW_BLOCK;
        int p = 0;
        while (p < n) {
            data[p] = static_cast<char>(data[p] & 0x7F);
            while (!is_line_end(data[p]) && p < n && length <= LONGEST_TEXT_LINE) {
                char c = data[p];
                if (c == TAB) {
                    for (int i = 0; i < 3; ++i) line[length++] = ' ';
                } else {
                    line[length++] = c < 31 ? ' ' : c;
                }
                ++p;
                data[p] = static_cast<char>(data[p] & 0x7F);
            }
            line[length] = 0;
            if (length > LONGEST_TEXT_LINE) {
                prompts::message_and_wait("This file should be dumped with Hex Dump");
                file_close(handle);
                return;
            }
            if (p < n && is_line_end(data[p])) {
                show_view_line(row++, line);
                length = 0;
                line[0] = 0;
                ++p;
                // The second byte of a pair is compared as stored, bit 7 and all.
                if (p < n && is_line_end(data[p])) ++p;
            }
            if (row > VIEW_PAGE_LINES - 1) {
                if (!next_page()) {
                    file_close(handle);
                    return;
                }
                row = 0;
            }
        }
    }
    show_view_line(row, line);
    prompts::message_and_wait("End of file ");
    file_close(handle);
}

void view_file() {
    int remembered = core::current_panel();
    core::Panel& panel = core::current();
    if (panel.entries == 0 || dirmodel::slot(panel.entries, panel.current.as_signed()) == 0) return;
    dirmodel::DirEntry& entry = dirmodel::entry_at(panel.entries, panel.current.as_signed());
    if (dirmodel::is_directory(entry)) {
        prompts::message_and_wait("Cannot dump a directory");
        return;
    }
    Choice choice = choose_dump();
    if (choice == Choice::None) return;

    StackFrame path_frame(VIEW_PATH_SIZE);
    char* path = path_frame.text();
    string_append(path, core::panel_path(panel), entry.name, ".", entry.extension);

    screen::blank_window(screen::WINDOW_FULL);
    screen::define_window(screen::WINDOW_VIEW, screen::ATTR_NORMAL, 0, 0, 22, 79);
    screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
    {
        StackFrame title(VIEW_PATH_SIZE);
        string_copy_range(title.text(), path);
        core::panel(screen::WINDOW_VIEW).last_row =
            static_cast<uint16_t>(screen::draw_title(screen::WINDOW_VIEW, title.text(), screen::ATTR_REVERSE));
    }
    screen::draw_title(screen::WINDOW_VIEW, VIEW_KEY_HELP, screen::ATTR_REVERSE, 22);
    core::set_current_panel(screen::WINDOW_VIEW);

    if (choice == Choice::Hex) hex_dump(path);
    else text_dump(path);

    help::rebuild_screen();
    core::set_current_panel(remembered);
}

}  // namespace viewrun
