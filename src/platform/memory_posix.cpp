// The memory service's block on POSIX hosts: an anonymous mapping, or from the heap
// where the host has none to give.
#include <sys/mman.h>

#include <new>

#include "platform/memory_host.h"

namespace romweld {

unsigned char* host_allocate(std::size_t bytes) {
#if defined(MAP_POPULATE)
  // The whole block is filled right away: have its pages mapped in one go rather than
  // one fault at a time.
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (block != MAP_FAILED) return static_cast<unsigned char*>(block);
#endif
  return new (std::nothrow) unsigned char[bytes];
}

}  // namespace romweld
