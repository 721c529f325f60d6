#include "image/memory_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/memory.h"
#include "run/texts.h"
#include "support/test_support.h"

namespace romweld {
namespace {

using test::capture_stdout;

constexpr char kNotice[] = "\nErr:Out of memory.\n\n";

// Sends standard output of this (child) process to the file, so that a test can look
// at what a run that ends the process wrote.
void send_stdout_to(const std::string& name) {
  console_flush();
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, 1) < 0) std::_Exit(99);
  close(fd);
}

struct RefusalCase {
  uint16_t largest_units;
  bool refuse;
  TextId message;
  bool english = false;  // the user reads English
};

TEST(ImageAllocateDeathTest, TooLittleOrRefusedMemoryEndsTheRunWithCode2) {
  const RefusalCase cases[] = {
      {0x0FFF, false, TextId::MemoryTooSmall},       {0x0000, false, TextId::MemoryTooSmall},
      {0x0FFF, true, TextId::MemoryTooSmall},  // the size test comes first
      {0x1000, true, TextId::MemoryRefused},         {0xFFFF, true, TextId::MemoryRefused},
      {0x0FFF, false, TextId::MemoryTooSmall, true}, {0x1000, true, TextId::MemoryRefused, true},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "largest 0x" << std::hex << c.largest_units << (c.refuse ? ", refused" : "")
                 << (c.english ? ", in English" : ""));
    test::DeathTestFile file("stdout-" + std::to_string(c.largest_units) + (c.refuse ? "-r" : "") +
                             (c.english ? "-en" : ""));
    const std::string& out = file.path();
    EXPECT_EXIT(
        {
          test::reset_module_state();
          set_console_english(c.english);
          send_stdout_to(out);
          memory_simulate(c.largest_units, c.refuse);
          image_allocate();
          std::fprintf(stderr, "image_allocate returned\n");
          std::exit(0);
        },
        testing::ExitedWithCode(2), "");
    const TextForms& forms = text_forms(c.message);
    EXPECT_EQ(test::hex_dump(test::read_file(out)),
              test::hex_dump(std::string(c.english ? forms.english : forms.sjis) + "\n"));
  }
}

struct CapacityCase {
  uint16_t largest_units;
  const char* capacity;  // as the child reports it
};

TEST(ImageAllocateDeathTest, CapacityIsTheLargestBlockInWhole64KiBSteps) {
  const CapacityCase cases[] = {
      {0x1000, "capacity <10000>"},
      {0x1FFF, "capacity <10000>"},
      {0x9A3C, "capacity <90000>"},
      {0xFFFF, "capacity <F0000>"},
  };
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(c.capacity);
    test::DeathTestFile file("stdout-" + std::to_string(c.largest_units));
    const std::string& out = file.path();
    // The allocation runs in a child so that the blocks do not pile up in this process.
    EXPECT_EXIT(
        {
          test::reset_module_state();
          send_stdout_to(out);
          memory_simulate(c.largest_units, false);
          image_allocate();
          // The whole block must be usable.
          memory_image.storage[0] = 1;
          memory_image.storage[memory_image.capacity - 1] = 2;
          std::fprintf(stderr, "capacity <%X>\n", static_cast<unsigned>(memory_image.capacity));
          std::exit(0);
        },
        testing::ExitedWithCode(0), c.capacity);
    EXPECT_EQ(test::read_file(out), "") << "a successful allocation writes nothing";
  }
}

TEST(ImageCapacity, ASaveSizeAboveF0000GrowsTheImageIn64KiBStepsUpTo256MiB) {
  const struct {
    uint32_t save_size;
    uint32_t capacity;
  } cases[] = {
      {0, 0xF0000},
      {0x880, 0xF0000},
      {0xF0000, 0xF0000},
      {0xF0001, 0x100000},
      {0x100000, 0x100000},
      {0x100001, 0x110000},
      {0x1FFFFF, 0x200000},
      {0xFFFFFFF, 0x10000000},
      {0x10000000, 0x10000000},
      {0x10000001, 0x10000000},
      {0xFFFF0001, 0x10000000},
      {0xFFFFFFFF, 0x10000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_capacity_for(c.save_size), c.capacity) << std::hex << c.save_size;
  }
}

TEST(ImageAllocateDeathTest, ALargerCapacityIsHadWholeOrRefused) {
  EXPECT_EXIT(
      {
        test::reset_module_state();
        image_allocate(0x200000);
        memory_image.storage[0] = 1;
        memory_image.storage[memory_image.capacity - 1] = 2;
        std::fprintf(stderr, "capacity <%X>\n", static_cast<unsigned>(memory_image.capacity));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "capacity <200000>");
  // A memory service of 16-bit counts has no block of 0x10000 units or more.
  for (bool english : {false, true}) {
    test::DeathTestFile file(std::string("stdout-large") + (english ? "-en" : ""));
    const std::string& out = file.path();
    EXPECT_EXIT(
        {
          test::reset_module_state();
          set_console_english(english);
          send_stdout_to(out);
          memory_simulate(0xFFFF, false);
          image_allocate(0x100000);
          std::fprintf(stderr, "image_allocate returned\n");
          std::exit(0);
        },
        testing::ExitedWithCode(2), "");
    const TextForms& forms = text_forms(TextId::MemoryRefused);
    EXPECT_EQ(test::read_file(out), std::string(english ? forms.english : forms.sjis) + "\n");
  }
}

TEST(ImageAllocateDeathTest, HostMemoryGivesTheLargestImage) {
  EXPECT_EXIT(
      {
        test::reset_module_state();
        image_allocate();
        std::fprintf(stderr, "capacity <%X>\n", static_cast<unsigned>(memory_image.capacity));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "capacity <F0000>");
}

class Image : public test::FreshImage<0xFF> {
 protected:
  static uint32_t capacity() { return memory_image.capacity; }

  // The first address whose byte differs from the value, or capacity when none does.
  static uint32_t first_byte_other_than(uint8_t value) {
    for (uint32_t a = 0; a < capacity(); ++a) {
      if (memory_image.storage[a] != value) return a;
    }
    return capacity();
  }
};

TEST_F(Image, FillUsesTheLowEightBitsOverTheWholeImage) {
  for (uint16_t value : {0x1A5, 0x000, 0x0FF, 0x100}) {
    SCOPED_TRACE(value);
    image_fill(value);
    EXPECT_EQ(first_byte_other_than(static_cast<uint8_t>(value)), capacity());
  }
}

TEST_F(Image, FillWritesNothingAndLeavesTheNoticeFlag) {
  memory_image.out_of_memory_reported = true;
  EXPECT_EQ(capture_stdout([] { image_fill(0x00); }), "");
  EXPECT_TRUE(memory_image.out_of_memory_reported);
}

TEST_F(Image, InRangeAccessReadsAndWritesTheByte) {
  std::string out = capture_stdout([] {
    image_put(0, 0x11);
    image_put(capacity() - 1, 0x22);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(memory_image.storage[0], 0x11);
  EXPECT_EQ(memory_image.storage[capacity() - 1], 0x22);
  EXPECT_EQ(image_get(0), 0x11);
  EXPECT_EQ(image_get(capacity() - 1), 0x22);
  EXPECT_EQ(image_get(1), 0xFF);
}

TEST_F(Image, OutOfRangeGetGivesFFAndTheNoticeOncePerUnbrokenRun) {
  uint8_t got = 0;
  EXPECT_EQ(capture_stdout([&] { got = image_get(capacity()); }), kNotice);
  EXPECT_EQ(got, 0xFF);
  EXPECT_TRUE(memory_image.out_of_memory_reported);

  // More out-of-range accesses, by either operation, write nothing more.
  std::string out = capture_stdout([&] {
    got = image_get(capacity() + 1);
    image_put(0xFFFFFFFF, 0x00);
    got = image_get(0xFFFFFFFF);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(got, 0xFF);

  // An in-range access re-arms the notice.
  out = capture_stdout([&] {
    EXPECT_EQ(image_get(capacity() - 1), 0xFF);
    EXPECT_FALSE(memory_image.out_of_memory_reported);
    got = image_get(capacity());
  });
  EXPECT_EQ(out, kNotice);
}

TEST_F(Image, OutOfRangePutStoresNothingAndKeepsTheFlagSet) {
  std::string out = capture_stdout([] { image_put(capacity(), 0x12); });
  EXPECT_EQ(out, kNotice);
  EXPECT_TRUE(memory_image.out_of_memory_reported);
  EXPECT_EQ(first_byte_other_than(0xFF), capacity());

  uint8_t got = 0;
  EXPECT_EQ(capture_stdout([&] { got = image_get(capacity() + 1); }), "");
  EXPECT_EQ(got, 0xFF);

  // An in-range put re-arms it as well.
  out = capture_stdout([] {
    image_put(0x100, 0x34);
    image_put(capacity() + 0x100, 0x56);
  });
  EXPECT_EQ(out, kNotice);
  EXPECT_EQ(memory_image.storage[0x100], 0x34);
}

TEST_F(Image, SwapExchangesEveryPairOfTheWholeImage) {
  image_put(0x101, 0x12);
  image_put(capacity() - 2, 0x34);
  image_put(capacity() - 1, 0x56);
  memory_image.out_of_memory_reported = true;
  EXPECT_EQ(capture_stdout([] { image_swap_pairs(); }), "");
  EXPECT_TRUE(memory_image.out_of_memory_reported) << "the swap leaves the flag alone";
  EXPECT_EQ(memory_image.storage[0x100], 0x12);
  EXPECT_EQ(memory_image.storage[0x101], 0xFF);
  EXPECT_EQ(memory_image.storage[capacity() - 2], 0x56);
  EXPECT_EQ(memory_image.storage[capacity() - 1], 0x34);
}

TEST_F(Image, SwapTwiceLeavesTheImageAsItWas) {
  for (uint32_t a = 0; a < capacity(); ++a) {
    memory_image.storage[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
  }
  std::vector<uint8_t> before(memory_image.storage, memory_image.storage + capacity());
  image_swap_pairs();
  EXPECT_NE(memory_image.storage[0], before[0]);
  EXPECT_EQ(memory_image.storage[0], before[1]);
  image_swap_pairs();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), memory_image.storage));
}

TEST_F(Image, SwapOfAnOddCountLeavesTheLastByte) {
  unsigned char small[5] = {1, 2, 3, 4, 5};
  memory_image.storage = small;
  memory_image.capacity = 5;
  image_swap_pairs();
  test::use_image();  // back to the real block before anything can fail
  EXPECT_EQ(test::hex_dump(std::string(small, small + 5)), "02 01 04 03 05");
}

}  // namespace
}  // namespace romweld
