// The main key loop: read a key, run what it stands for, put back the menu, the cursor and the
// DOS current directory.
#pragma once

namespace core {

// Runs until Quit.
void main_loop();

// Dispatches one key as the loop does; false when the key is Quit.
bool dispatch_key(int key);

}  // namespace core
