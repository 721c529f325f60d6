// The host's part of the console (console.h), one source per system (console_posix.cpp,
// console_win32.cpp); console.cpp alone calls it.
#pragma once

#include <cstddef>

namespace romweld {

/// Writes n bytes to standard output, as console_write says.
void host_console_write(const char* text, std::size_t n);

}  // namespace romweld
