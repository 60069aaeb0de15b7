// The key script of headless runs: printable characters stand for themselves, other keys are
// tokens such as <Enter> or <S-F1>, and <screen> asks for a snapshot.
#pragma once
#include <istream>
#include <optional>
#include <string>

#include "machine/console/console.hpp"

namespace machine {

struct ScriptItem {
    enum class Kind { Key, Screen, End, Error } kind = Kind::End;
    Keystroke key;
    std::string error;  // the bad token, for Kind::Error
};

// Reads the next item from the script, only as far as it needs (line ends are skipped).
ScriptItem next_script_item(std::istream& in);

// The keystroke a token names without its angle brackets ("Enter", "S-F1", "x1B"), if any.
std::optional<Keystroke> keystroke_for_token(const std::string& token);

}  // namespace machine
