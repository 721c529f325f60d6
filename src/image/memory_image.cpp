#include "image/memory_image.h"

#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "run/exit_codes.h"
#include "run/texts.h"

namespace romweld {

MemoryImage memory_image = {nullptr, 0, false, nullptr};
Overwrites image_overwrites = {false, 0, 0};

namespace {

constexpr uint16_t kBlockUnits = 0x1000;  // 64 KiB in 16-byte units

}  // namespace

void image_allocate() {
  uint16_t largest = memory_largest_block();
  if (largest < kBlockUnits) {
    console_puts(console_text(TextId::MemoryTooSmall));
    console_puts("\n");
    process_exit(exit_status(ExitCode::NoMemory));
  }
  uint16_t units = static_cast<uint16_t>(largest & 0xF000);
  unsigned char* block = memory_allocate(units);
  // The map of loaded addresses, one bit a byte, comes with the image or not at all.
  const uint32_t capacity = static_cast<uint32_t>(units) * 16;
  unsigned char* map = block == nullptr ? nullptr : memory_allocate_bytes(capacity / 8);
  if (map == nullptr) {
    console_puts(console_text(TextId::MemoryRefused));
    console_puts("\n");
    process_exit(exit_status(ExitCode::NoMemory));
  }
  memory_image.storage = block;
  memory_image.capacity = capacity;
  memory_image.loaded = reinterpret_cast<uint32_t*>(map);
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
  const uint32_t head = ~uint32_t{0} << (address & 31);
  const uint32_t tail = ~uint32_t{0} >> (31 - (end & 31));
  if ((map[first] & head) != 0 || (map[last] & tail) != 0) return false;
  for (uint32_t w = first + 1; w < last; ++w) {
    if (map[w] != 0) return false;
  }
  map[first] |= head;
  for (uint32_t w = first + 1; w < last; ++w) map[w] = ~uint32_t{0};
  map[last] |= tail;
  return true;
}

void image_store_over(uint32_t address, const uint8_t* data, uint32_t n) {
  unsigned char* const storage = memory_image.storage;
  uint32_t* const map = memory_image.loaded;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t a = address + i;
    const uint32_t bit = uint32_t{1} << (a & 31);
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
