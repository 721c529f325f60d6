// The system's memory service, counted in 16-byte units as MS-DOS counts paragraphs.
// Where the block comes from differs per system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romweld {

/// The size of the largest free block in 16-byte units, at most 0xFFFF.
uint16_t memory_largest_block();
/// Allocates a block of the given number of 16-byte units; nullptr when refused.
unsigned char* memory_allocate(uint32_t units);
/// Allocates a block of the given number of bytes, refused as memory_allocate refuses
/// (the simulated largest block aside).
unsigned char* memory_allocate_bytes(std::size_t bytes);

/// For tests: make the service report the given largest block and, when refuse is set,
/// refuse the allocation; a block larger than the largest is refused as well. The program itself
/// never calls it.
void memory_simulate(uint16_t largest_units, bool refuse);
/// For tests: the service answers from the host again.
void memory_simulate_off();

// Each system's own, in memory_posix.cpp and memory_win32.cpp.

/// A block of bytes for the whole run, never given back; nullptr when the host refuses.
unsigned char* host_allocate(std::size_t bytes);

}  // namespace romweld
