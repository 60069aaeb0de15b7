// Text from files, option values and key scripts made safe to write to a terminal: whatever
// bytes a name holds, the line shows them and the terminal does nothing they could ask of it.
#pragma once
#include <string>
#include <string_view>

namespace machine {

// bytes with every control character (C0, DEL, and the C1 range U+0080-U+009F written in
// UTF-8), every byte that is not part of valid UTF-8, and the backslash written as escapes:
// \xHH for each such byte (lower-case hex), \\ for a backslash. Valid UTF-8 text passes as it is.
std::string escaped_text(std::string_view bytes);

}  // namespace machine
