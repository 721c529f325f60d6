// The memory image: the one buffer that the loads fill and the save writes.
#pragma once

#include <cstdint>

namespace romweld {

/// The most bytes that one bulk move of image bytes (the fill, binary reading and
/// writing) handles at a time.
constexpr uint32_t kBulkPiece = 0x8000;

/// The image of every run whose /A size does not ask for more, and the most any gets.
constexpr uint32_t kConventionalCapacity = 0xF0000;
constexpr uint32_t kLargestCapacity = 0x10000000;

struct MemoryImage {
  unsigned char* storage;       // capacity bytes; the byte at image address A is storage[A]
  uint32_t capacity;            // a multiple of 0x10000, from 0x10000 to 0x10000000
  bool out_of_memory_reported;  // the notice was written and no in-range access came since
  uint32_t base;                // the absolute address of image address 0 (/B)
};

extern MemoryImage memory_image;

/// The capacity that a /A size asks for: kConventionalCapacity for sizes up to it, above
/// it the size rounded up to a multiple of 0x10000, at most kLargestCapacity.
uint32_t image_capacity_for(uint32_t save_size);

/// Obtains the storage: kConventionalCapacity, or less where the largest free block is
/// smaller; a larger capacity exactly or not at all. Writes the memory message and ends
/// the run with exit code 2 when it cannot be had.
void image_allocate(uint32_t capacity = kConventionalCapacity);

/// The image address of an absolute address: (absolute - base) mod 2^32.
inline uint32_t image_address_of(uint32_t absolute) {
  return absolute - memory_image.base;
}

/// The absolute address of an image address, as every line of the console shows it:
/// (base + address) mod 2^32.
inline uint32_t shown_address(uint32_t address) {
  return memory_image.base + address;
}
/// Sets every byte of the storage to the low 8 bits of value.
void image_fill(uint16_t value);
/// Exchanges the bytes of every even/odd address pair of the whole storage.
void image_swap_pairs();
/// Writes the "Out of memory" notice unless it stands since the last in-range access.
void report_out_of_memory();

/// How the accesses of a run count for the "Out of memory" notice: the bytes of a record
/// are in-range accesses, which re-arm it, as image_get and image_put do; the bulk moves
/// of a binary file leave it as it stands.
enum class RunAccess : uint8_t { Records, Bulk };

/// The n >= 1 bytes from address on, to store into, when all of them lie inside the
/// image; nullptr, and nothing changed, when any of them does not (the caller then
/// stores each byte with image_put). The only way into the storage besides image_put.
inline unsigned char* image_store_run(uint32_t address, uint32_t n,
                                      RunAccess access = RunAccess::Records) {
  if (address >= memory_image.capacity || n > memory_image.capacity - address || n == 0) {
    return nullptr;
  }
  if (access == RunAccess::Records) memory_image.out_of_memory_reported = false;
  return memory_image.storage + address;
}

/// The n >= 1 bytes from address on, to read, when all of them lie inside the image;
/// nullptr, and nothing changed, when any of them does not (the caller then reads each
/// byte with image_get).
inline const unsigned char* image_read_run(uint32_t address, uint32_t n,
                                           RunAccess access = RunAccess::Records) {
  return image_store_run(address, n, access);
}

/// The byte at an address; 0xFF and the notice when it lies outside the image.
inline uint8_t image_get(uint32_t address) {
  if (address < memory_image.capacity) {
    memory_image.out_of_memory_reported = false;
    return memory_image.storage[address];
  }
  report_out_of_memory();
  return 0xFF;
}

/// Stores a byte; outside the image nothing is stored and the notice is written.
inline void image_put(uint32_t address, uint8_t byte) {
  if (address < memory_image.capacity) {
    memory_image.out_of_memory_reported = false;
    memory_image.storage[address] = byte;
    return;
  }
  report_out_of_memory();
}

}  // namespace romweld
