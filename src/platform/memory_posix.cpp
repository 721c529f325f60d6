// The memory service's block on POSIX hosts: an anonymous mapping, or from the heap
// where the host has none to give.
#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "platform/memory_host.h"

namespace romweld {

namespace {

#if defined(MADV_HUGEPAGE)
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A block of at least a quarter of a huge page is given whole huge pages where the kernel has
// them: the run fills every byte of it, and one fault per 2 MiB costs less than one per
// 4 KiB page. The mapping is cut down to the aligned pages; nullptr where it cannot be
// had this way.
unsigned char* allocate_huge(std::size_t bytes) {
  const std::size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* area =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  if (aligned > start) munmap(area, aligned - start);
  const std::size_t after = start + length + kHugePage - (aligned + length);
  if (after > 0) munmap(reinterpret_cast<void*>(aligned + length), after);
  auto* block = reinterpret_cast<unsigned char*>(aligned);
  madvise(block, length, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  madvise(block, length, MADV_POPULATE_WRITE);
#endif
  return block;
}
#endif

}  // namespace

unsigned char* host_allocate(std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  if (bytes >= kHugePage / 4) {
    if (unsigned char* block = allocate_huge(bytes)) return block;
  }
#endif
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
