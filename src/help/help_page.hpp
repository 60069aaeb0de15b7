// The help page, the start-up notice and the full repaint.
#pragma once

namespace help {

// The line naming the maker on the right window's bottom frame row.
extern const char* const MAKER_LINE;

void help_line(int w, int row, const char* text);
void show_notice();
void show_help(int w);
void repaint_screen();
// The right window's two titles when it has no listing: title_text and the maker line.
void draw_notice_titles();

}  // namespace help
