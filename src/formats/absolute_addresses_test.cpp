// The writers under a base (/B): every address in the file is base + image address. The
// expected text of each case is built here from the record rules, one record at a time:
// data records of at most 32 bytes that never run past a multiple of 32 of the absolute
// address; for Intel HEX an extended linear address record first and at every change of
// the upper 16 bits, when the last absolute address needs them; for S-records the width
// of the last absolute address where the extension leaves it open.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/hex_codec.h"
#include "formats/intel_hex.h"
#include "formats/srecord.h"
#include "image/memory_image.h"
#include "platform/stream.h"
#include "run/options.h"
#include "support/test_support.h"
#include "support/write_in_place.h"

namespace romweld {
namespace {

// The byte at image address a.
uint8_t pattern(uint32_t a) {
  return static_cast<uint8_t>(a * 7 + 3);
}

std::string hex_byte(uint8_t b) {
  const char digits[] = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15]};
}

// One record: the mark, then the bytes and the checksum that brings their sum to
// whole_sum, then CR LF.
std::string record(const std::string& mark, const std::vector<uint8_t>& bytes, uint8_t whole_sum) {
  std::string text = mark;
  uint8_t sum = 0;
  for (uint8_t b : bytes) {
    text += hex_byte(b);
    sum = static_cast<uint8_t>(sum + b);
  }
  return text + hex_byte(static_cast<uint8_t>(whole_sum - sum)) + "\r\n";
}

// The data bytes of the record that starts at an absolute address, remaining to go.
uint32_t length_at(uint32_t absolute, uint32_t remaining) {
  const uint32_t room = 32 - absolute % 32;
  return remaining < room ? remaining : room;
}

std::string intel_hex_model(uint32_t first, uint32_t last, uint32_t base) {
  std::string text;
  const bool extended = base + last > 0xFFFF;
  int64_t upper_written = -1;
  for (uint32_t a = first, remaining = last - first + 1; remaining > 0;) {
    const uint32_t absolute = base + a;
    if (extended && absolute >> 16 != upper_written) {
      upper_written = absolute >> 16;
      text += record(
          ":",
          {2, 0, 0, 4, static_cast<uint8_t>(absolute >> 24), static_cast<uint8_t>(absolute >> 16)},
          0);
    }
    const uint32_t n = length_at(absolute, remaining);
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(n), static_cast<uint8_t>(absolute >> 8),
                                  static_cast<uint8_t>(absolute), 0};
    for (uint32_t i = 0; i < n; ++i) bytes.push_back(pattern(a + i));
    text += record(":", bytes, 0);
    a += n;
    remaining -= n;
  }
  return text + ":00000001FF\r\n";
}

std::string srecord_model(uint32_t first, uint32_t last, uint32_t base, SRecordWidth width) {
  const uint32_t top = base + last;
  if (width == 0) width = top <= 0xFFFF ? 1 : top <= 0xFFFFFF ? 2 : 3;
  const int address_bytes = width + 1;
  std::string text;
  for (uint32_t a = first, remaining = last - first + 1; remaining > 0;) {
    const uint32_t absolute = base + a;
    const uint32_t n = length_at(absolute, remaining);
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(n + address_bytes + 1)};
    for (int i = address_bytes - 1; i >= 0; --i) {
      bytes.push_back(static_cast<uint8_t>(absolute >> (8 * i)));
    }
    for (uint32_t i = 0; i < n; ++i) bytes.push_back(pattern(a + i));
    text += record(std::string("S") + static_cast<char>('0' + width), bytes, 0xFF);
    a += n;
    remaining -= n;
  }
  std::vector<uint8_t> end = {static_cast<uint8_t>(address_bytes + 1)};
  end.resize(1 + address_bytes, 0);
  return text + record(std::string("S") + static_cast<char>('0' + 10 - width), end, 0xFF);
}

class AbsoluteAddresses : public test::FreshImage<0xFF> {
 protected:
  void SetUp() override {
    test::FreshImage<0xFF>::SetUp();
    for (uint32_t a = 0; a < memory_image.capacity; ++a) memory_image.storage[a] = pattern(a);
  }
  void TearDown() override {
    memory_image.base = 0;
    test::FreshImage<0xFF>::TearDown();
  }

  // Runs a writer under the base; the file's text, the result and the console.
  std::string save(bool srecord, SRecordWidth width, uint32_t base, uint32_t first, uint32_t last,
                   int* result, std::string* console) {
    run_options.base = base;
    run_options.base_given = true;
    memory_image.base = base;
    srecord_width = width;
    std::string name = dir_.file("out.dat");
    current_stream = test::stream_open_write(name.c_str());
    EXPECT_NE(current_stream, nullptr);
    if (current_stream == nullptr) return {};
    *console = test::capture_stdout(
        [&] { *result = srecord ? save_srecord(first, last) : save_intel_hex(first, last); });
    EXPECT_EQ(stream_close(current_stream), 0);
    current_stream = nullptr;
    return test::read_file(name);
  }

  test::TempDir dir_;
};

struct WriteCase {
  const char* name;
  uint32_t base;
  uint32_t first;
  uint32_t last;
};

// Bases on and off multiples of 32, ranges that cross 64 KiB boundaries of the absolute
// address but not of the image address, and the other way round.
const WriteCase kWriteCases[] = {
    {"base 0: no extended record up to FFFF", 0, 0x105, 0x168},
    {"base 0 across 64 KiB", 0, 0xFFF0, 0x1000F},
    {"aligned base", 0x08000000, 0, 0x2F},
    {"base 16 below 64 KiB", 0x0800FFF0, 0, 0x2F},
    {"odd base, long range", 0x01234567, 0x10, 0x2345},
    {"image crosses 64 KiB, absolute does not", 0x8000, 0xFFF0, 0x1000F},
    {"absolute stays below 64 KiB", 0x100, 0, 0xFEFF},
    {"absolute reaches 64 KiB by one byte", 0x101, 0, 0xFEFF},
    {"highest base with the image at its top", 0xFFF10000, 0xEFFC1, 0xEFFFF},
};

TEST_F(AbsoluteAddresses, IntelHexHoldsLinearAddressRecordsAndAbsoluteAddresses) {
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    std::string console;
    EXPECT_EQ(save(false, 0, c.base, c.first, c.last, &result, &console),
              intel_hex_model(c.first, c.last, c.base));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(console, "");
  }
}

TEST_F(AbsoluteAddresses, SRecordsHoldAbsoluteAddressesAtTheWidthOfTheLastOne) {
  for (SRecordWidth width : {0, 1, 2, 3}) {
    for (const WriteCase& c : kWriteCases) {
      const uint32_t top = c.base + c.last;
      if ((width == 1 && top > 0xFFFF) || (width == 2 && top > 0xFFFFFF)) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", width " << int{width});
      int result = -1;
      std::string console;
      EXPECT_EQ(save(true, width, c.base, c.first, c.last, &result, &console),
                srecord_model(c.first, c.last, c.base, width));
      EXPECT_EQ(result, 0);
      EXPECT_EQ(console, "");
    }
  }
}

// The worked examples: 48 bytes 00..2F linked at the base.
TEST_F(AbsoluteAddresses, FortyEightBytesAtTheBaseGiveTheseRecords) {
  for (uint32_t a = 0; a < 0x30; ++a) memory_image.storage[a] = static_cast<uint8_t>(a);
  std::string low;
  std::string high;
  for (int i = 0; i < 0x10; ++i) low += hex_byte(static_cast<uint8_t>(i));
  for (int i = 0x10; i < 0x20; ++i) high += hex_byte(static_cast<uint8_t>(i));
  std::string third;
  for (int i = 0x20; i < 0x30; ++i) third += hex_byte(static_cast<uint8_t>(i));
  int result = -1;
  std::string console;
  EXPECT_EQ(save(false, 0, 0x08000000, 0, 0x2F, &result, &console),
            ":020000040800F2\r\n:20000000" + low + high + "F0\r\n:10002000" + third +
                "58\r\n:00000001FF\r\n");
  // Under 0800FFF0 the first 16 bytes end the block below 08010000.
  const std::string text = save(false, 0, 0x0800FFF0, 0, 0x2F, &result, &console);
  EXPECT_EQ(text.substr(0, 17), ":020000040800F2\r\n");
  EXPECT_EQ(text.substr(17, 9), ":10FFF000");
  EXPECT_NE(text.find("\r\n:020000040801F1\r\n:20000000" + high + third), std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
}

TEST_F(AbsoluteAddresses, AWidthFixedByTheExtensionIsTestedAgainstTheLastAbsoluteAddress) {
  const struct {
    SRecordWidth width;
    uint32_t base;
    uint32_t last;
    const char* console;  // empty: written
  } cases[] = {
      {1, 0x8000, 0x7FFF, ""},
      {1, 0x8000, 0x8000, "Err:HEX address area. (010000)\n"},
      {2, 0xFFFF00, 0xFF, ""},
      {2, 0xFFFF00, 0x100, "Err:HEX address area. (1000000)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.console);
    int result = 7;
    std::string console;
    std::string text = save(true, c.width, c.base, 0, c.last, &result, &console);
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(result, c.console[0] == 0 ? 0 : -1);
    if (c.console[0] != 0) {
      EXPECT_EQ(text, "") << "nothing is written";
    }
  }
}

// Under a base Intel HEX reaches every address: no range test.
TEST_F(AbsoluteAddresses, IntelHexUnderABaseHasNoAddressLimit) {
  run_options.base_given = true;
  std::string console =
      test::capture_stdout([] { EXPECT_EQ(check_intel_hex_range(0xFFFFF000), 0); });
  EXPECT_EQ(console, "");
  run_options.base_given = false;
  console = test::capture_stdout([] { EXPECT_EQ(check_intel_hex_range(0x100000), -1); });
  EXPECT_EQ(console, "Err:HEX address area. (100000)\n");
}

}  // namespace
}  // namespace romweld
