#pragma once
// The one way the codec stops the program: for conditions that valid input
// cannot produce (an unsupported code profile, a bad payload offset, an
// exhausted plan table, a failed allocation). Ordinary failures are results.

#include <string_view>

namespace varq {

/// Writes `message` and a newline to standard error and aborts the process.
[[noreturn]] void fatal(std::string_view message);

}  // namespace varq
