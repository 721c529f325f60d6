// The host's part of the memory service, one source per system.
#pragma once

#include <cstddef>

namespace romweld {

/// A block of bytes for the whole run, never given back; nullptr when the host refuses.
unsigned char* host_allocate(std::size_t bytes);

}  // namespace romweld
