#include "machine/internal_error.hpp"

namespace machine {

void internal_error(const std::string& what) { throw InternalError(what); }

}  // namespace machine
