#include "platform/memory.h"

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

unsigned char* memory_allocate(uint32_t units) {
  if (simulated && (simulated_refusal || units > simulated_largest)) return nullptr;
  return host_allocate(static_cast<std::size_t>(units) * 16);
}

unsigned char* memory_allocate_bytes(std::size_t bytes) {
  if (simulated && simulated_refusal) return nullptr;
  return host_allocate(bytes);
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
