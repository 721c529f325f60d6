#include "image/memory_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  // Flushed before the switch, so that text still waiting in the console buffer does not end up in
  // the file.
  console_flush();
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Status 99 differs from the 0 and 2 that the tests expect, so a failed redirection cannot pass
  // for a result.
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

// The angle brackets in the expected text pin the whole number, since the death test accepts a
// match anywhere in the output.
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

// No memory is simulated here, so the size comes from the platform layer itself; 0xF0000 is the
// ceiling that the 16-bit unit count allows after rounding.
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
  // 0x1A5 must fill with A5 and 0x100 with 00, which shows that the high byte is dropped.
  for (uint16_t value : {0x1A5, 0x000, 0x0FF, 0x100}) {
    SCOPED_TRACE(value);
    image_fill(value);
    EXPECT_EQ(first_byte_other_than(static_cast<uint8_t>(value)), capacity());
  }
}

TEST_F(Image, FillWritesNothingAndLeavesTheNoticeFlag) {
  // The fill does not go through image_put, which would clear the flag on its first in-range
  // store.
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
  // The untouched neighbour still holds the fixture's fill value, so the put at 0 changed one byte
  // and no more.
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
    // The highest 32-bit address must fail the range test as well, not wrap round to a low one.
    image_put(0xFFFFFFFF, 0x00);
    got = image_get(0xFFFFFFFF);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(got, 0xFF);

  // An in-range access re-arms the notice.
  out = capture_stdout([&] {
    // This FF is the stored fill value, not the substitute for a bad address; the cleared flag on
    // the next line tells the two apart.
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
  // Scanning the whole image would also catch a store that had wrapped to some other address.
  EXPECT_EQ(first_byte_other_than(0xFF), capacity());

  uint8_t got = 0;
  // The put above set the flag, and it silences a get too, as both operations share it.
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
  // One pair lies inside the image and one at its very end, so a swap that stopped early would be
  // noticed.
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
    // The two bytes of a pair always differ by 7, since a >> 8 is the same for both, so a pair
    // left unswapped cannot go unseen. Addresses 0 and 1 hold 0 and 7.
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
  // With five bytes the loop swaps at 0 and 2 and ends at 4, where i + 1 reaches the capacity.
  memory_image.storage = small;
  memory_image.capacity = 5;
  image_swap_pairs();
  test::use_image();  // back to the real block before anything can fail
  EXPECT_EQ(test::hex_dump(std::string(small, small + 5)), "02 01 04 03 05");
}

// The ways in which the readers store: a byte at a time, a block through image_store,
// and a store run, either of 32 bytes (the record loops' most common) or of any length
// (the binary reader's pieces), written straight into the storage when the run is given.
enum class StoreWay { Put, Store, Run32, Run };

// Stores n bytes of data at address the given way: true when a claim held.
bool store_by(StoreWay way, uint32_t address, const uint8_t* data, uint32_t n) {
  switch (way) {
    case StoreWay::Put:
      for (uint32_t i = 0; i < n; ++i) image_put(address + i, data[i]);
      return false;
    case StoreWay::Store:
      image_store(address, data, n);
      return false;
    case StoreWay::Run32:
    case StoreWay::Run: {
      unsigned char* run = image_store_run(address, n);
      if (run != nullptr) {
        std::memcpy(run, data, n);
      } else {
        image_store(address, data, n);
      }
      return run != nullptr;
    }
  }
  return false;
}

// Stores of every way and many lengths at both ends of the image, across the edges of
// the map's words, each checked against a plain model: the bytes, whether a
// claim finds the block free, and the lowest and highest address whose loaded byte
// the store changed. Some stores repeat the bytes already there, which changes nothing.
TEST_F(Image, StoresMarkWhatTheyLoadAndNoteTheLoadedBytesTheyChange) {
  const uint32_t window = 640;  // the addresses looked at, at each end of the image
  std::vector<uint8_t> bytes(capacity(), 0xFF);
  std::vector<bool> loaded(capacity(), false);
  uint32_t x = 12345;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return (x >> 16) & 0x7FFF;
  };
  const StoreWay ways[] = {StoreWay::Put, StoreWay::Store, StoreWay::Run32, StoreWay::Run};
  for (int step = 0; step < 3000; ++step) {
    if (step % 20 == 0) {
      // A fresh image now and then, so that claims find free blocks and loaded ones.
      image_fill(0xFF);
      std::fill(bytes.begin(), bytes.end(), 0xFF);
      std::fill(loaded.begin(), loaded.end(), false);
    }
    const StoreWay way = ways[next() % 4];
    uint32_t n = way == StoreWay::Run32 ? 32 : 1 + next() % (next() % 4 == 0 ? 300 : 70);
    uint32_t at = next() % (window - n);
    if (next() % 2 == 0) at = capacity() - window + at;
    std::vector<uint8_t> data(n);
    const bool same = next() % 4 == 0;
    for (uint32_t i = 0; i < n; ++i) {
      data[i] = same ? bytes[at + i] : static_cast<uint8_t>(next() % 3 == 0 ? 0xFF : next());
    }
    bool free = true;
    Overwrites want{false, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t a = at + i;
      if (loaded[a]) free = false;
      if (loaded[a] && bytes[a] != data[i]) {
        if (!want.found) want.first = a;
        want.found = true;
        want.last = a;
      }
      loaded[a] = true;
      bytes[a] = data[i];
    }
    image_overwrites = Overwrites{false, 0, 0};
    const bool claimed = store_by(way, at, data.data(), n);
    SCOPED_TRACE(testing::Message() << "step " << step << ", way " << static_cast<int>(way) << ", "
                                    << n << " bytes at 0x" << std::hex << at);
    if (way == StoreWay::Run32 || way == StoreWay::Run) {
      ASSERT_EQ(claimed, free);
    }
    ASSERT_EQ(image_overwrites.found, want.found);
    if (want.found) {
      ASSERT_EQ(image_overwrites.first, want.first);
      ASSERT_EQ(image_overwrites.last, want.last);
    }
    const uint32_t low = at < window ? 0 : capacity() - window;
    ASSERT_TRUE(
        std::equal(bytes.begin() + low, bytes.begin() + low + window, memory_image.storage + low));
  }
  // Nothing landed between the two ends.
  EXPECT_TRUE(std::all_of(memory_image.storage + window, memory_image.storage + capacity() - window,
                          [](uint8_t b) { return b == 0xFF; }));
}

// After the fill no address counts as loaded: the whole image can be claimed, and a
// put over a byte stored before the fill notes nothing.
TEST_F(Image, FillForgetsWhatWasLoaded) {
  const uint8_t data[2] = {0x11, 0x22};
  image_store(0x40, data, 2);
  image_store(capacity() - 1, data, 1);
  image_fill(0xFF);
  image_overwrites = Overwrites{false, 0, 0};
  image_put(0x41, 0x33);
  EXPECT_FALSE(image_overwrites.found);
  EXPECT_NE(image_store_run(0x42, capacity() - 0x42), nullptr);
  EXPECT_EQ(image_store_run(0, 0x42), nullptr) << "0x41 was loaded after the fill";
}

}  // namespace
}  // namespace romweld
