#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "image/memory_image.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "run/texts.h"
#include "support/test_support.h"

namespace romweld {
namespace {

// What a child process of these tests ends with (image_allocate's refusal is 2).
// kAsItMust: refused where it must be, or a whole block given. kWrong: a block given
// where there was no room for one, or none where there was. kNoLimit: the limit is not
// enforced here (an emulator such as qemu-user). kNoSetting: it could not be set.
constexpr int kAsItMust = 0;
constexpr int kWrong = 1;
constexpr int kNoLimit = 77;
constexpr int kNoSetting = 78;

// Runs the body in a child process; its exit code, or 128 + the signal that ended it.
int in_child(const std::function<int()>& body) {
  console_flush();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Limits this process's address space to what it uses now plus room, so that a block of
// more than room bytes can be neither mapped nor added to the heap. kAsItMust when set
// and enforced, else kNoSetting or kNoLimit.
int limit_address_space(std::size_t room, std::size_t block) {
  char text[64] = {};
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return kNoSetting;
  bool read = std::fgets(text, sizeof text, statm) != nullptr;
  std::fclose(statm);
  char* end = nullptr;
  errno = 0;
  unsigned long pages = read ? std::strtoul(text, &end, 10) : 0;
  if (!read || end == text || errno != 0) return kNoSetting;
  rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  struct rlimit limit = {used + room, used + room};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return kNoSetting;
  // An emulator may take the call and keep its own address space as it was.
  void* probe = mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe != MAP_FAILED) {
    munmap(probe, block);
    return kNoLimit;
  }
  return kAsItMust;
}

// Takes from the heap every free piece of the size that it still holds (a test before
// this one may have left some), so that under the limit no block of that size is left
// anywhere.
void use_up_heap(std::size_t bytes) {
  for (;;) {
    // Kept in a volatile, or the compiler may take away the allocation; never freed, as
    // the heap is to stay used up.
    void* volatile piece = std::malloc(bytes);  // NOLINT(clang-analyzer-unix.Malloc)
    if (piece == nullptr) return;
  }
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

struct LimitCase {
  const char* what;
  std::size_t bytes;  // the block asked for
  std::size_t room;   // the address space left free; 0: no limit
};

// Where there is room a whole block is given; where the address space has none, the
// answer is nullptr, never an address of a failed mapping.
TEST(HostMemory, ABlockIsGivenWhereThereIsRoomAndRefusedWhereThereIsNone) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' allocator ends a process that runs out";
  const LimitCase cases[] = {
      {"the largest image, no limit", 0xF0000, 0},
      {"the smallest image, no limit", 0x10000, 0},
      {"the largest image, half of it free", 0xF0000, 0x78000},
      {"half of the largest image, a quarter free", 0x78000, 0x3C000},
      {"the largest image, 64 KiB free", 0xF0000, 0x10000},
  };
  int unlimited = 0;
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    int code = in_child([&] {
      if (c.room != 0) {
        int set = limit_address_space(c.room, c.bytes);
        if (set != kAsItMust) return set;
        use_up_heap(c.bytes);
      }
      unsigned char* block = host_allocate(c.bytes);
      if (block == nullptr) return c.room == 0 ? kWrong : kAsItMust;
      // A block that is given is the program's to write, all of it.
      block[0] = 1;
      block[c.bytes - 1] = 2;
      return c.room == 0 ? kAsItMust : kWrong;
    });
    if (code == kNoLimit) {
      ++unlimited;
      continue;
    }
    EXPECT_EQ(code, kAsItMust) << "1: given where it must be refused or the reverse, "
                                  "78: no limit set, above 128: ended by a signal";
  }
  // qemu-user accepts the limit but does not apply it to the program it runs.
  if (unlimited > 0) GTEST_SKIP() << "the address-space limit (RLIMIT_AS) is not enforced here";
}

// As a run under a small address-space limit (prlimit --as) shows: the run says that the
// memory was refused and ends with exit code 2.
TEST(HostMemory, ARunWithoutAddressSpaceForTheImageEndsWithTheRefusal) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' allocator ends a process that runs out";
  test::DeathTestFile out("stdout");
  int code = in_child([&] {
    test::reset_module_state();
    int fd = open(out.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) return 99;
    close(fd);
    int set = limit_address_space(0x10000, 0xF0000);
    if (set != kAsItMust) return set;
    use_up_heap(0xF0000);
    image_allocate();
    std::fprintf(stderr, "image_allocate returned, capacity %X\n",
                 static_cast<unsigned>(memory_image.capacity));
    return 0;
  });
  if (code == kNoLimit) GTEST_SKIP() << "the address-space limit (RLIMIT_AS) is not enforced here";
  EXPECT_EQ(code, 2);
  EXPECT_EQ(test::hex_dump(test::read_file(out.path())),
            test::hex_dump(std::string(text_forms(TextId::MemoryRefused).sjis) + "\n"));
}

}  // namespace
}  // namespace romweld
