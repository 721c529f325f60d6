#include "image/memory_image.h"

#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "run/exit_codes.h"
#include "run/texts.h"

namespace romweld {

MemoryImage memory_image = {nullptr, 0, false, 0};

namespace {

constexpr uint16_t kBlockUnits = 0x1000;  // 64 KiB in 16-byte units

// Writes the memory message and ends the run.
[[noreturn]] void end_for_memory(TextId message) {
  console_puts(console_text(message));
  console_puts("\n");
  process_exit(exit_status(ExitCode::NoMemory));
}

}  // namespace

uint32_t image_capacity_for(uint32_t save_size) {
  if (save_size <= kConventionalCapacity) return kConventionalCapacity;
  if (save_size >= kLargestCapacity) return kLargestCapacity;
  return (save_size + 0xFFFF) & ~uint32_t{0xFFFF};
}

void image_allocate(uint32_t capacity) {
  if (capacity > kConventionalCapacity) {
    // A size past the conventional image is had whole or not at all.
    unsigned char* block = memory_allocate(capacity / 16);
    if (block == nullptr) end_for_memory(TextId::MemoryRefused);
    memory_image.storage = block;
    memory_image.capacity = capacity;
    return;
  }
  uint16_t largest = memory_largest_block();
  if (largest < kBlockUnits) end_for_memory(TextId::MemoryTooSmall);
  uint16_t units = static_cast<uint16_t>(largest & 0xF000);
  unsigned char* block = memory_allocate(units);
  if (block == nullptr) end_for_memory(TextId::MemoryRefused);
  memory_image.storage = block;
  memory_image.capacity = static_cast<uint32_t>(units) * 16;
}

void image_fill(uint16_t value) {
  unsigned char byte = static_cast<unsigned char>(value & 0xFF);
  for (uint32_t at = 0; at < memory_image.capacity;) {
    uint32_t left = memory_image.capacity - at;
    uint32_t piece = left < kBulkPiece ? left : kBulkPiece;
    std::memset(memory_image.storage + at, byte, piece);
    at += piece;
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
