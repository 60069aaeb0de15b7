// Framed windows and title rows.
#pragma once

namespace screen {

constexpr int FRAMED = -1;  // all bits set: true

// Sets window w's rectangles and draws its frame unless framed is given and not true.
void define_window(int w, int attribute, int top, int left, int bottom, int right,
                   int framed = FRAMED);
// The main screen's windows: the two panels side by side and the message line below them.
void define_main_windows();
// Writes text centred on frame row `frame_row` of window w (split at a backslash over two rows
// when a path is too long); returns the index of the last list row.
int draw_title(int w, const char* text, int title_attribute, int frame_row = 1);

}  // namespace screen
