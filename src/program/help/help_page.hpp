// The help page, the start-up notice and the full repaint.
#pragma once

namespace help {

// The line naming the maker on the right window's bottom frame row.
extern const char* const MAKER_LINE;

constexpr int HELP_LINES = 19;
// The help page, window rows 1 to 19; row 0 stays blank.
extern const char* const HELP_PAGE[HELP_LINES];

// The notice in the right window: the maker's name on row 9, two lines on rows 10 and 11, and
// the hint on row 18.
constexpr int NOTICE_NAME_ROW = 9;
constexpr int NOTICE_HINT_ROW = 18;
extern const char* const NOTICE_NAME;
extern const char* const NOTICE_LINES[2];
extern const char* const NOTICE_HINT;

// Writes text at row, column 0 of window w in bright white.
void help_line(int w, int row, const char* text);
// The notice lines in window 2; the window is not blanked and content is not changed.
void show_notice();
// The Help/Dir flip of window w (1 or 2).
void show_help(int w);
// The full repaint: the /H start sequence, then rebuild_screen.
void repaint_screen();
// Blanks the screen and draws windows 1, 2 and 3 again from the panel records; the viewer ends
// with it.
void rebuild_screen();
// The right window's two titles when it has no listing: title_text and the maker line.
void draw_notice_titles();

}  // namespace help
