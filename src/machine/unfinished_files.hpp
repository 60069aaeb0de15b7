// Host files the program has created (or emptied to write anew) and not closed yet: a copy
// under way. When the process is ended by a signal they are removed, as a failed write removes
// its copy, so that no half-written file outlives the program. The table is fixed in size and
// read by a signal handler.
#pragma once
#include <sys/types.h>

#include <string_view>

namespace machine::unfinished_files {

// The file at path (absolute), the one with this device and inode, is being written. False
// when it cannot be recorded (a path too long, or the table full): it then stays if ended.
bool add(std::string_view path, dev_t dev, ino_t ino);
// Its handle is closed (or the program removed it): it is the program's to keep or remove.
void remove(dev_t dev, ino_t ino);
// From a signal handler: each recorded file that is still at its path is removed.
void remove_from_disk();

// While one lives, a signal that ends the process (but a crash) is acted on only when it is
// gone, so that a file is made (created or emptied) and recorded as one step: no end falls
// between the two, and the end that came meanwhile then removes the file. Costs no host call:
// the rescue's handler asks end_deferred first. Lives only around host calls that return at
// once, never around a wait for the user.
class EndsDeferred {
public:
    EndsDeferred();
    ~EndsDeferred();
    EndsDeferred(const EndsDeferred&) = delete;
    EndsDeferred& operator=(const EndsDeferred&) = delete;
};

// From the handler of a signal that ends the process: true when an EndsDeferred lives; the
// signal is then raised again as the last one goes, and the handler returns at once.
bool end_deferred(int number);

}  // namespace machine::unfinished_files
