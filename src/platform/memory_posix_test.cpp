#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// What a child process of these tests ends with.
constexpr int kRefused = 0;     // the block was refused, as it must be
constexpr int kGiven = 1;       // a block came back all the same
constexpr int kNoLimit = 77;    // the limit is not enforced here (an emulator such as qemu-user)
constexpr int kNoSetting = 78;  // the limit could not be set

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
// more than room bytes cannot be mapped or taken from the heap. kRefused when set and
// enforced, else kNoSetting or kNoLimit.
int limit_address_space(std::size_t room, std::size_t block) {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return kNoSetting;
  int read = std::fscanf(statm, "%lu", &pages);
  std::fclose(statm);
  if (read != 1) return kNoSetting;
  rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  struct rlimit limit = {used + room, used + room};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return kNoSetting;
  // An emulator may take the call and keep its own address space as it was.
  void* probe = mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe != MAP_FAILED) {
    munmap(probe, block);
    return kNoLimit;
  }
  return kRefused;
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
  int want;
};

TEST(HostMemory, ABlockIsGivenWhereThereIsRoomAndRefusedWhereThereIsNone) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' allocator ends a process that runs out";
  const LimitCase cases[] = {
      {"the largest image, no limit", 0xF0000, 0, kGiven},
      {"the smallest image, no limit", 0x10000, 0, kGiven},
      {"the largest image, half of it free", 0xF0000, 0x78000, kRefused},
      {"half of the largest image, a quarter free", 0x78000, 0x3C000, kRefused},
      {"the largest image, 64 KiB free", 0xF0000, 0x10000, kRefused},
  };
  int unlimited = 0;
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    int code = in_child([&] {
      if (c.room != 0) {
        int set = limit_address_space(c.room, c.bytes);
        if (set != kRefused) return set;
      }
      unsigned char* block = host_allocate(c.bytes);
      if (block == nullptr) return kRefused;
      // A block that is given is the program's to write, all of it.
      block[0] = 1;
      block[c.bytes - 1] = 2;
      return kGiven;
    });
    if (code == kNoLimit) {
      ++unlimited;
      continue;
    }
    EXPECT_EQ(code, c.want) << "0 refused, 1 given, 78 no limit set, above 128 a signal";
  }
  ROMWELD_NEED(unlimited == 0, "an address-space limit that the host enforces (RLIMIT_AS)");
}

// As `prlimit --as=4000K romweld ...` shows: the run says the memory was refused and
// ends with exit code 2, having used no block.
TEST(HostMemory, ARunWithoutAddressSpaceForTheImageEndsWithTheRefusal) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' allocator ends a process that runs out";
  test::DeathTestFile out("stdout");
  int code = in_child([&] {
    test::reset_module_state();
    int fd = open(out.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) return 99;
    close(fd);
    int set = limit_address_space(0x10000, 0xF0000);
    if (set != kRefused) return set;
    image_allocate();
    std::fprintf(stderr, "image_allocate returned, capacity %X\n",
                 static_cast<unsigned>(memory_image.capacity));
    return 0;
  });
  ROMWELD_NEED(code != kNoLimit, "an address-space limit that the host enforces (RLIMIT_AS)");
  EXPECT_EQ(code, 2);
  EXPECT_EQ(test::hex_dump(test::read_file(out.path())),
            test::hex_dump(std::string(text_forms(TextId::MemoryRefused).sjis) + "\n"));
}

}  // namespace
}  // namespace romweld
