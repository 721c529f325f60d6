// The memory image: the one buffer that the loads fill and the save writes, and the map
// of the addresses that the loads have stored at, by which a store that changes bytes
// an earlier one left is noted.
#pragma once

#include <cstdint>
#include <cstring>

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
  uint32_t* loaded;             // capacity / 32 words: bit A % 32 of word A / 32 is set once
                                // a load has stored at address A
  uint32_t base;                // the absolute address of image address 0 (/B)
};

extern MemoryImage memory_image;

/// The addresses at which the file being loaded changed a byte that an earlier store of
/// the run had left (fill bytes do not count): the lowest and the highest.
struct Overwrites {
  bool found;
  uint32_t first;
  uint32_t last;

  bool operator==(const Overwrites&) const = default;
};

/// Of the file being loaded; load dispatch clears it before each file.
extern Overwrites image_overwrites;

/// The capacity that a /A size asks for: kConventionalCapacity for sizes up to it, above
/// it the size rounded up to a multiple of 0x10000, at most kLargestCapacity.
uint32_t image_capacity_for(uint32_t save_size);

/// Obtains the storage and its map of loaded addresses: kConventionalCapacity, or less
/// where the largest free block is smaller; a larger capacity exactly or not at all.
/// Writes the memory message and ends the run with exit code 2 when it cannot be had.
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
/// Sets every byte of the storage to the low 8 bits of value; no address counts as loaded.
void image_fill(uint16_t value);
/// Exchanges the bytes of every even/odd address pair of the whole storage.
void image_swap_pairs();
/// Writes the "Out of memory" notice unless it stands since the last in-range access.
void report_out_of_memory();

/// The byte at an address; 0xFF and the notice when it lies outside the image.
inline uint8_t image_get(uint32_t address) {
  if (address < memory_image.capacity) {
    memory_image.out_of_memory_reported = false;
    // The capacity is 0 until the storage is there, so the analyzer's path with an
    // image of no storage cannot be taken.
    return memory_image.storage[address];  // NOLINT(clang-analyzer-core.NullDereference)
  }
  report_out_of_memory();
  return 0xFF;
}

/// Notes an address at which the file being loaded changed an earlier store's byte.
inline void note_overwrite(uint32_t address) {
  Overwrites& o = image_overwrites;
  if (!o.found) {
    o = Overwrites{true, address, address};
  } else if (address < o.first) {
    o.first = address;
  } else if (address > o.last) {
    o.last = address;
  }
}

/// Stores a byte; outside the image nothing is stored and the notice is written.
inline void image_put(uint32_t address, uint8_t byte) {
  if (address < memory_image.capacity) {
    memory_image.out_of_memory_reported = false;
    uint32_t& word = memory_image.loaded[address >> 5];
    const uint32_t bit = uint32_t{1} << (address & 31);
    if ((word & bit) != 0 && memory_image.storage[address] != byte) note_overwrite(address);
    word |= bit;
    memory_image.storage[address] = byte;
    return;
  }
  report_out_of_memory();
}

// The runs: the one way of the readers and writers into the storage besides image_get
// and image_put. A caller names an address and a count and gets the storage of those
// bytes once the image has checked them.

/// How the accesses of a run count for the "Out of memory" notice: the bytes of a record
/// are in-range accesses, which re-arm it, as image_get and image_put do; the bulk moves
/// of a binary file leave it as it stands.
enum class RunAccess : uint8_t { Records, Bulk };

/// True when the n >= 1 bytes from address on all lie inside the image.
inline bool image_holds(uint32_t address, uint32_t n) {
  return address < memory_image.capacity && n <= memory_image.capacity - address && n != 0;
}

/// The claim of a block that spans more than one word of the map.
bool image_claim_words(uint32_t address, uint32_t n);

/// Claims the n bytes from address on, inside the image: true, and marked loaded, when
/// none was loaded; false, and nothing marked, otherwise.
inline bool image_claim(uint32_t address, uint32_t n) {
  const uint32_t end = address + n - 1;
  if ((address >> 5) != (end >> 5)) return image_claim_words(address, n);
  const uint32_t mask = (~uint32_t{0} >> (31 - (end & 31))) & (~uint32_t{0} << (address & 31));
  uint32_t& word = memory_image.loaded[address >> 5];
  if ((word & mask) != 0) return false;
  word |= mask;
  return true;
}

/// The storage of the n >= 1 bytes from address on, to store into, when all of them lie
/// inside the image and none was loaded before: they are marked loaded, and for records
/// the notice is re-armed. nullptr, and nothing changed, otherwise: the caller then
/// stores the bytes with image_store where image_holds them, else each with image_put.
inline unsigned char* image_store_run(uint32_t address, uint32_t n,
                                      RunAccess access = RunAccess::Records) {
  if (!image_holds(address, n) || !image_claim(address, n)) return nullptr;
  if (access == RunAccess::Records) memory_image.out_of_memory_reported = false;
  return memory_image.storage + address;
}

/// The storage of the n >= 1 bytes from address on, to read, when all of them lie inside
/// the image (for records the notice is re-armed); nullptr, and nothing changed, when any
/// does not: the caller then reads each byte with image_get.
inline const unsigned char* image_read_run(uint32_t address, uint32_t n,
                                           RunAccess access = RunAccess::Records) {
  if (!image_holds(address, n)) return nullptr;
  if (access == RunAccess::Records) memory_image.out_of_memory_reported = false;
  return memory_image.storage + address;
}

/// Stores the n bytes of data at address on, all inside the image, as image_put stores
/// each (the loaded bytes they change are noted, all are marked loaded), in one pass
/// where none was loaded before; for records the notice is re-armed.
void image_store(uint32_t address, const uint8_t* data, uint32_t n,
                 RunAccess access = RunAccess::Records);

}  // namespace romweld
