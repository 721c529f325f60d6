// The host's part of the memory service (memory.h), one source per system
// (memory_posix.cpp, memory_win32.cpp); memory.cpp alone calls it, so that every block
// goes through the service and the tests' simulated refusals.
#pragma once

#include <cstddef>

namespace romweld {

/// A block of bytes for the whole run, never given back; nullptr when the host refuses.
unsigned char* host_allocate(std::size_t bytes);

}  // namespace romweld
