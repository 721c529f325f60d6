/*
 * Obtains and fills the image storage, and keeps a bitmap with one bit per image byte that tells
 * which addresses a load has written. image_allocate must come first, since it sets the storage,
 * map and capacity that the rest work on; image_fill then gives a blank image and clears the map.
 * image_store claims a whole run in the map where it can, and otherwise goes byte by byte to note
 * changed bytes.
 */
#include "image/memory_image.h"

#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "run/exit_codes.h"
#include "run/texts.h"

namespace romweld {

MemoryImage memory_image = {nullptr, 0, false, nullptr, 0};
Overwrites image_overwrites = {false, 0, 0};

namespace {

constexpr uint16_t kBlockUnits = 0x1000;  // 64 KiB in 16-byte units

// Writes the memory message and ends the run.
[[noreturn]] void end_for_memory(TextId message) {
  console_puts(console_text(message));
  console_puts("\n");
  process_exit(exit_status(ExitCode::NoMemory));
}

// Takes the block as the storage of capacity bytes, with the map of loaded addresses,
// one bit a byte, which comes with the image or not at all.
void allocate_loaded_map(unsigned char* block, uint32_t capacity) {
  unsigned char* map = memory_allocate_bytes(capacity / 8);
  if (map == nullptr) end_for_memory(TextId::MemoryRefused);
  memory_image.storage = block;
  memory_image.capacity = capacity;
  memory_image.loaded = reinterpret_cast<uint32_t*>(map);
}

}  // namespace

uint32_t image_capacity_for(uint32_t save_size) {
  if (save_size <= kConventionalCapacity) return kConventionalCapacity;
  if (save_size >= kLargestCapacity) return kLargestCapacity;
  // Rounds up to 64 KiB: 0xF0001 gives 0x100000. The sum cannot wrap, as the largest sizes have
  // returned above.
  return (save_size + 0xFFFF) & ~uint32_t{0xFFFF};
}

void image_allocate(uint32_t capacity) {
  if (capacity > kConventionalCapacity) {
    // A size past the conventional image is had whole or not at all.
    unsigned char* block = memory_allocate(capacity / 16);
    if (block == nullptr) end_for_memory(TextId::MemoryRefused);
    allocate_loaded_map(block, capacity);
    return;
  }
  uint16_t largest = memory_largest_block();
  if (largest < kBlockUnits) end_for_memory(TextId::MemoryTooSmall);
  // Cuts down to whole 64 KiB blocks: 0x9FFF units become 0x9000, or 0x90000 bytes. The test above
  // keeps this from being zero.
  uint16_t units = static_cast<uint16_t>(largest & 0xF000);
  unsigned char* block = memory_allocate(units);
  if (block == nullptr) end_for_memory(TextId::MemoryRefused);
  allocate_loaded_map(block, static_cast<uint32_t>(units) * 16);
}

void image_fill(uint16_t value) {
  unsigned char byte = static_cast<unsigned char>(value & 0xFF);
  for (uint32_t at = 0; at < memory_image.capacity;) {
    uint32_t left = memory_image.capacity - at;
    uint32_t piece = left < kBulkPiece ? left : kBulkPiece;
    std::memset(memory_image.storage + at, byte, piece);
    at += piece;
  }
  std::memset(memory_image.loaded, 0, memory_image.capacity / 8);
}

bool image_claim_words(uint32_t address, uint32_t n) {
  uint32_t* const map = memory_image.loaded;
  const uint32_t end = address + n - 1;
  const uint32_t first = address >> 5;
  const uint32_t last = end >> 5;
  // For address 0x3E and n 4, head is 0xC0000000 in word 1 and tail is 0x3 in word 2. The run must
  // reach into a second word: within one, the two masks together would mark bits outside it.
  const uint32_t head = ~uint32_t{0} << (address & 31);
  const uint32_t tail = ~uint32_t{0} >> (31 - (end & 31));
  if ((map[first] & head) != 0 || (map[last] & tail) != 0) return false;
  for (uint32_t w = first + 1; w < last; ++w) {
    if (map[w] != 0) return false;
  }
  // Marking starts only after every word has passed, so a refused claim leaves the map unchanged.
  map[first] |= head;
  for (uint32_t w = first + 1; w < last; ++w) map[w] = ~uint32_t{0};
  map[last] |= tail;
  return true;
}

void image_store(uint32_t address, const uint8_t* data, uint32_t n, RunAccess access) {
  if (access == RunAccess::Records) memory_image.out_of_memory_reported = false;
  unsigned char* const storage = memory_image.storage;
  if (image_claim(address, n)) {
    std::memcpy(storage + address, data, n);
    return;
  }
  uint32_t* const map = memory_image.loaded;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t a = address + i;
    const uint32_t bit = uint32_t{1} << (a & 31);
    // Compared before the store below, while the old byte is still there; storing an equal value
    // again is not noted.
    if ((map[a >> 5] & bit) != 0 && storage[a] != data[i]) note_overwrite(a);
    map[a >> 5] |= bit;
    storage[a] = data[i];
  }
}

void image_swap_pairs() {
  unsigned char* s = memory_image.storage;
  for (uint32_t i = 0; i + 1 < memory_image.capacity; i += 2) {
    unsigned char t = s[i];
    s[i] = s[i + 1];
    s[i + 1] = t;
  }
}

void report_out_of_memory() {
  if (memory_image.out_of_memory_reported) return;
  console_puts("\nErr:Out of memory.\n\n");
  memory_image.out_of_memory_reported = true;
}

}  // namespace romweld
