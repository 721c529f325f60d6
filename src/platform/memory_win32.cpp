/*
 * Allocates host memory, returning null on exhaustion instead of throwing.
 */
#include <new>

#include "platform/memory_host.h"

namespace romweld {

unsigned char* host_allocate(std::size_t bytes) {
  // The bytes are uninitialised; release them with delete[].
  return new (std::nothrow) unsigned char[bytes];
}

}  // namespace romweld
