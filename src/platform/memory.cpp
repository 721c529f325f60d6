#include "platform/memory.h"

#include <cstddef>
#include <new>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace romweld {

namespace {

bool simulated = false;
uint16_t simulated_largest = 0;
bool simulated_refusal = false;

}  // namespace

uint16_t memory_largest_block() {
  // A host with virtual memory has no arena of conventional memory to measure: the
  // largest block counts as the most a 16-bit count can say.
  return simulated ? simulated_largest : 0xFFFF;
}

unsigned char* memory_allocate(uint16_t units) {
  if (simulated && simulated_refusal) return nullptr;
  std::size_t bytes = static_cast<std::size_t>(units) * 16;
#if defined(MAP_POPULATE)
  // The whole block is filled right away: have its pages mapped in one go rather than
  // one fault at a time.
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (block != MAP_FAILED) return static_cast<unsigned char*>(block);
#endif
  return new (std::nothrow) unsigned char[bytes];
}

void memory_simulate(uint16_t largest_units, bool refuse) {
  simulated = true;
  simulated_largest = largest_units;
  simulated_refusal = refuse;
}

void memory_simulate_off() {
  simulated = false;
  simulated_refusal = false;
}

}  // namespace romweld
