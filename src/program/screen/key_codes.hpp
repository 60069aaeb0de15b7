// Key codes of read_key: a character's code, or 200 + the scan code of an extended key.
#pragma once

namespace screen {

constexpr int KEY_EXTENDED_BASE = 200;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_TAB = 9;
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_SPACE = 32;
constexpr int KEY_BACK_TAB = 215;
constexpr int KEY_ESC = 256;  // Esc as the main loop dispatches it
constexpr int KEY_F1 = 259;
constexpr int KEY_F2 = 260;
constexpr int KEY_F3 = 261;
constexpr int KEY_F4 = 262;
constexpr int KEY_F5 = 263;
constexpr int KEY_F6 = 264;
constexpr int KEY_F7 = 265;
constexpr int KEY_F8 = 266;
constexpr int KEY_F9 = 267;
constexpr int KEY_F10 = 268;
constexpr int KEY_HOME = 271;
constexpr int KEY_UP = 272;
constexpr int KEY_PGUP = 273;
constexpr int KEY_LEFT = 275;
constexpr int KEY_RIGHT = 277;
constexpr int KEY_END = 279;
constexpr int KEY_DOWN = 280;
constexpr int KEY_PGDN = 281;
constexpr int KEY_SHIFT_F1 = 284;
constexpr int KEY_SHIFT_F2 = 285;
constexpr int KEY_SHIFT_F3 = 286;
constexpr int KEY_SHIFT_F4 = 287;
constexpr int KEY_SHIFT_F5 = 288;
constexpr int KEY_SHIFT_F6 = 289;
constexpr int KEY_SHIFT_F7 = 290;
constexpr int KEY_SHIFT_F8 = 291;
constexpr int KEY_SHIFT_F9 = 292;
constexpr int KEY_SHIFT_F10 = 293;
constexpr int KEY_CTRL_END = 317;
constexpr int KEY_CTRL_HOME = 319;

}  // namespace screen
