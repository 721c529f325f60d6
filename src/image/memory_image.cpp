/*
 * One block of memory is obtained at the start, and the fill, the pair swap and the byte accesses
 * all work on it through memory_image. image_allocate has to come first, as it sets the storage
 * and the capacity that the others rely on.
 */
#include "image/memory_image.h"

#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "run/exit_codes.h"
#include "run/texts.h"

namespace romweld {

MemoryImage memory_image = {nullptr, 0, false};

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
  // Rounds down to whole 64 KiB steps: 0x9A3C units become 0x9000, a capacity of 0x90000 bytes.
  uint16_t units = static_cast<uint16_t>(largest & 0xF000);
  unsigned char* block = memory_allocate(units);
  if (block == nullptr) {
    console_puts(console_text(TextId::MemoryRefused));
    console_puts("\n");
    process_exit(exit_status(ExitCode::NoMemory));
  }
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
  // Testing i + 1 keeps the partner inside the storage, so an odd last byte would stay in place.
  for (uint32_t i = 0; i + 1 < memory_image.capacity; i += 2) {
    unsigned char t = s[i];
    s[i] = s[i + 1];
    s[i + 1] = t;
  }
}

void report_out_of_memory() {
  // The flag holds back repeats until image_get or image_put succeeds and clears it.
  if (memory_image.out_of_memory_reported) return;
  console_puts("\nErr:Out of memory.\n\n");
  memory_image.out_of_memory_reported = true;
}

}  // namespace romweld
