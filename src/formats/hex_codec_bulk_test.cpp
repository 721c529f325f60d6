// The whole-record digit loops must be exactly the byte-at-a-time loops they replace:
// the same image bytes, text, record sum, digit-error flag, stream position and
// out-of-memory notices, wherever a record meets the end of the stream's buffer, the
// end of the file, the end of the image or a character that is no digit.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/hex_codec.h"
#include "image/memory_image.h"
#include "platform/stream.h"
#include "support/test_support.h"
#include "support/write_in_place.h"

namespace romweld {
namespace {

// What a read of one record leaves behind.
struct ReadOutcome {
  std::vector<unsigned char> image;  // the whole image
  std::string console;
  std::string rest;  // what the stream gives after the record, up to the end
  uint8_t sum;
  bool digit_error;
  bool notice_flag;
  bool eof;
  Overwrites overwrites;  // the loaded bytes that the read changed
};

// What a write of one record leaves behind.
struct WriteOutcome {
  std::string file;
  std::string console;
  uint8_t sum;
  bool notice_flag;
};

class HexCodecBulk : public test::FreshImage<0xA5> {
 protected:
  // Reads n bytes for the image address at from the file text, after skip characters,
  // either through read_hex_into_image or byte by byte.
  ReadOutcome read(const std::string& text, std::size_t skip, uint32_t address, uint32_t n,
                   bool bulk) {
    test::reset_module_state();
    test::use_image(0xA5);
    for (const auto& [a, value] : loaded_before_) image_put(a, value);
    image_overwrites = Overwrites{false, 0, 0};
    std::string name = dir_.file("in.dat");
    test::write_file(name, text);
    current_stream = stream_open_read(name.c_str());
    EXPECT_NE(current_stream, nullptr);
    ReadOutcome out{};
    if (current_stream == nullptr) return out;
    for (std::size_t i = 0; i < skip; ++i) stream_getc(current_stream);
    record_sum = 0x3C;
    memory_image.out_of_memory_reported = true;
    out.console = test::capture_stdout([&] {
      if (bulk) {
        read_hex_into_image(address, n);
      } else {
        uint32_t a = address;
        for (uint32_t i = 0; i < n; ++i) image_put(a++, read_hex_byte());
      }
    });
    out.sum = record_sum;
    out.digit_error = hex_digit_error;
    out.notice_flag = memory_image.out_of_memory_reported;
    out.eof = stream_eof(current_stream);
    out.overwrites = image_overwrites;
    for (int c; (c = stream_getc(current_stream)) >= 0;) out.rest += static_cast<char>(c);
    stream_close(current_stream);
    current_stream = nullptr;
    out.image.assign(memory_image.storage, memory_image.storage + memory_image.capacity);
    return out;
  }

  // Writes n image bytes from address on after prefix characters already in the
  // stream, either through write_hex_from_image or byte by byte.
  WriteOutcome write(std::size_t prefix, uint32_t address, uint32_t n, bool bulk) {
    test::reset_module_state();
    std::string name = dir_.file("out.dat");
    current_stream = test::stream_open_write(name.c_str());
    EXPECT_NE(current_stream, nullptr);
    WriteOutcome out{};
    if (current_stream == nullptr) return out;
    for (std::size_t i = 0; i < prefix; ++i) stream_putc(current_stream, 'x');
    record_sum = 0xC3;
    memory_image.out_of_memory_reported = true;
    out.console = test::capture_stdout([&] {
      if (bulk) {
        write_hex_from_image(address, n);
      } else {
        for (uint32_t i = 0; i < n; ++i) write_hex_byte(image_get(address + i));
      }
    });
    out.sum = record_sum;
    out.notice_flag = memory_image.out_of_memory_reported;
    EXPECT_EQ(stream_close(current_stream), 0);
    current_stream = nullptr;
    out.file = test::read_file(name);
    return out;
  }

  void expect_same_read(const std::string& text, std::size_t skip, uint32_t address, uint32_t n) {
    ReadOutcome want = read(text, skip, address, n, false);
    ReadOutcome got = read(text, skip, address, n, true);
    EXPECT_EQ(got.image, want.image);
    EXPECT_EQ(got.console, want.console);
    EXPECT_EQ(got.rest, want.rest);
    EXPECT_EQ(got.sum, want.sum);
    EXPECT_EQ(got.digit_error, want.digit_error);
    EXPECT_EQ(got.notice_flag, want.notice_flag);
    EXPECT_EQ(got.eof, want.eof);
    EXPECT_EQ(got.overwrites.found, want.overwrites.found);
    EXPECT_EQ(got.overwrites.first, want.overwrites.first);
    EXPECT_EQ(got.overwrites.last, want.overwrites.last);
  }

  void expect_same_write(std::size_t prefix, uint32_t address, uint32_t n) {
    WriteOutcome want = write(prefix, address, n, false);
    WriteOutcome got = write(prefix, address, n, true);
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.console, want.console);
    EXPECT_EQ(got.sum, want.sum);
    EXPECT_EQ(got.notice_flag, want.notice_flag);
  }

  static std::string random_digits(std::size_t count, uint32_t seed) {
    static const char digits[] = "0123456789ABCDEF";
    std::mt19937 random(seed);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += digits[random() % 16];
    return text;
  }

  test::TempDir dir_;
  std::vector<std::pair<uint32_t, uint8_t>> loaded_before_;  // what an earlier load stored
};

TEST_F(HexCodecBulk, ReadsRecordsOfEveryLengthAsByteByByte) {
  std::string text = random_digits(1200, 1) + "\r\n";
  for (uint32_t n : {1u, 2u, 7u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 255u, 500u}) {
    SCOPED_TRACE(n);
    expect_same_read(text, 3, 0x1000, n);
  }
}

// Over bytes that an earlier load stored, the bulk read must note the same changed bytes
// as image_put does: loaded bytes only next to the record, at its ends, a few inside, or
// all of them with the values the text gives them again but one. The digits wait in
// the buffer, as they do for nearly every record.
TEST_F(HexCodecBulk, ReadsOverLoadedBytesAsByteByByte) {
  const std::string text = random_digits(600, 5);
  for (uint32_t n : {1u, 5u, 31u, 32u, 33u, 64u, 255u}) {
    const uint32_t at = 0x1000 + n % 7;
    loaded_before_.clear();
    const std::vector<unsigned char> given = read(text, 3, at, n, false).image;
    auto other = [&](uint32_t a) { return std::make_pair(a, static_cast<uint8_t>(~given[a])); };
    std::vector<std::vector<std::pair<uint32_t, uint8_t>>> layouts = {
        {other(at - 1), other(at + n)},
        {other(at), other(at + n - 1)},
        {other(at + n / 2), other(at + n / 3), other(at + n / 5)},
        {},
    };
    for (uint32_t a = at; a < at + n; ++a) layouts.back().emplace_back(a, given[a]);
    layouts.back()[n / 2] = other(at + n / 2);
    for (std::size_t k = 0; k < layouts.size(); ++k) {
      SCOPED_TRACE(testing::Message() << n << " bytes, layout " << k);
      loaded_before_ = layouts[k];
      expect_same_read(text, 3, at, n);
      ReadOutcome got = read(text, 3, at, n, true);
      EXPECT_EQ(got.overwrites.found, k != 0) << "only the neighbours were loaded";
    }
  }
  loaded_before_.clear();
}

TEST_F(HexCodecBulk, EveryValueOfADigitPairReadsAsByteByByte) {
  std::string text;
  for (int b = 0; b < 256; ++b)
    text += std::string(1, "0123456789ABCDEF"[b >> 4]) + "0123456789ABCDEF"[b & 15];
  ReadOutcome got = read(text, 0, 0x200, 256, true);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(got.image[0x200 + b], b);
  expect_same_read(text, 0, 0x200, 256);
}

TEST_F(HexCodecBulk, ACharacterThatIsNoDigitAnywhereInTheRecordSetsTheFlagAsByteByByte) {
  const char bad[] = {'a',  'f',    'G',    '@',    '/',    ':', ' ',
                      '\r', '\x80', '\xB0', '\xC6', '\xFF', '\0'};
  std::string base = random_digits(200, 2);
  for (char c : bad) {
    for (std::size_t at : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 90u, 127u}) {
      SCOPED_TRACE(testing::Message()
                   << "char " << static_cast<int>(static_cast<unsigned char>(c)) << " at " << at);
      std::string text = base;
      text[at] = c;
      expect_same_read(text, 0, 0x40, 64);
      ReadOutcome got = read(text, 0, 0x40, 64, true);
      EXPECT_TRUE(got.digit_error);
    }
  }
}

// The value of a digit as a reader of one character at a time sees it; -1 for a
// character that is no digit.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Runs of digits are decoded 32 at a time: a non-digit at any place of a block, at any
// number of places, and above all at the first digit of each 16-digit half, must give
// what reading one digit at a time gives. The run starts at the stream's position, so
// the skip moves the blocks against the text.
TEST_F(HexCodecBulk, BlocksWithNonDigitsAnywhereReadAsOneDigitAtATime) {
  const char bad[] = {'a', 'f', 'G', '@', '/', ':', ' ', '\r', '\x80', '\xC6', '\xFF', '\0'};
  std::mt19937 random(8);
  for (int trial = 0; trial < 600 && !HasFailure(); ++trial) {
    uint32_t n = 16 + random() % 80;
    std::size_t skip = 1 + random() % 40;
    std::string text = random_digits(skip + 2 * n + 8, 100 + trial);
    std::size_t places = trial % 4 == 0 ? 0 : random() % 6;
    for (std::size_t k = 0; k < places; ++k) text[skip + random() % (2 * n)] = bad[random() % 12];
    if (trial % 3 == 0) {
      // The first digit of some or all halves of the blocks.
      bool all = trial % 2 == 0;
      for (std::size_t at = skip; at < skip + 2 * n; at += 16) {
        if (all || random() % 2 == 0) text[at] = bad[random() % 12];
      }
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << n << " bytes after " << skip
                                    << ": " << test::hex_dump(text.substr(skip, 2 * n)));
    expect_same_read(text, skip, 0x40, n);
    ReadOutcome got = read(text, skip, 0x40, n, true);
    bool any_bad = false;
    for (uint32_t i = 0; i < n; ++i) {
      int high = digit_value(text[skip + 2 * i]);
      int low = digit_value(text[skip + 2 * i + 1]);
      any_bad = any_bad || high < 0 || low < 0;
      int value = (high < 0 ? 0 : high) << 4 | (low < 0 ? 0 : low);
      EXPECT_EQ(got.image[0x40 + i], value) << "byte " << i;
    }
    EXPECT_EQ(got.digit_error, any_bad);
  }
}

TEST_F(HexCodecBulk, ARecordAcrossTheEndOfTheStreamBufferReadsAsByteByByte) {
  std::string text = random_digits(kStreamBufferSize + 400, 3);
  for (std::size_t skip :
       {kStreamBufferSize - 64, kStreamBufferSize - 33, kStreamBufferSize - 32,
        kStreamBufferSize - 31, kStreamBufferSize - 2, kStreamBufferSize - 1, kStreamBufferSize}) {
    SCOPED_TRACE(skip);
    expect_same_read(text, skip, 0x8000, 32);
    expect_same_read(text, skip, 0x8000, 100);
  }
}

TEST_F(HexCodecBulk, ARecordCutByTheEndOfTheFileReadsAsByteByByte) {
  for (std::size_t length : {0u, 1u, 2u, 3u, 31u, 32u, 33u, 63u}) {
    SCOPED_TRACE(length);
    std::string text = random_digits(length, 4);
    expect_same_read(text, 0, 0x100, 32);
    ReadOutcome got = read(text, 0, 0x100, 32, true);
    EXPECT_TRUE(got.digit_error);
    EXPECT_TRUE(got.eof);
  }
}

TEST_F(HexCodecBulk, BytesBeyondTheImageAreNotStoredAndNoticedAsByteByByte) {
  std::string text = random_digits(400, 5);
  const uint32_t capacity = memory_image.capacity;
  for (uint32_t address : {capacity - 40, capacity - 1, capacity, capacity + 7, 0xFFFFFFF0u}) {
    SCOPED_TRACE(address);
    expect_same_read(text, 0, address, 64);
  }
  // A record that leaves the image and comes back at address 0 after the wrap.
  expect_same_read(text, 0, 0xFFFFFFF8u, 40);
}

TEST_F(HexCodecBulk, WritesRecordsOfEveryLengthAsByteByByte) {
  std::mt19937 random(6);
  for (uint32_t a = 0; a < 0x1000; ++a) memory_image.storage[a] = static_cast<uint8_t>(random());
  for (uint32_t n : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 255u, 0x1000u}) {
    SCOPED_TRACE(n);
    expect_same_write(1, 0, n);
    expect_same_write(0, 0x10, n);
  }
}

TEST_F(HexCodecBulk, EveryByteValueIsWrittenAsItsTwoUpperCaseDigits) {
  for (int b = 0; b < 256; ++b) memory_image.storage[0x300 + b] = static_cast<uint8_t>(b);
  WriteOutcome got = write(0, 0x300, 256, true);
  std::string want;
  for (int b = 0; b < 256; ++b) {
    want += "0123456789ABCDEF"[b >> 4];
    want += "0123456789ABCDEF"[b & 15];
  }
  EXPECT_EQ(got.file, want);
  EXPECT_EQ(got.sum, static_cast<uint8_t>(0xC3 + 0x80));  // 0 + 1 + ... + 255 = 0x7F80
  expect_same_write(0, 0x300, 256);
}

TEST_F(HexCodecBulk, ARecordAcrossTheEndOfTheWriteBufferIsWrittenAsByteByByte) {
  std::mt19937 random(7);
  for (uint32_t a = 0; a < 0x400; ++a) memory_image.storage[a] = static_cast<uint8_t>(random());
  for (std::size_t prefix : {kStreamBufferSize - 64, kStreamBufferSize - 33, kStreamBufferSize - 32,
                             kStreamBufferSize - 31, kStreamBufferSize - 1, kStreamBufferSize}) {
    SCOPED_TRACE(prefix);
    expect_same_write(prefix, 0x20, 32);
    expect_same_write(prefix, 0x20, 300);
  }
}

TEST_F(HexCodecBulk, BytesBeyondTheImageAreWrittenAsFFAndNoticedAsByteByByte) {
  const uint32_t capacity = memory_image.capacity;
  for (uint32_t address : {capacity - 40, capacity - 1, capacity, capacity + 9, 0xFFFFFFF0u}) {
    SCOPED_TRACE(address);
    expect_same_write(0, address, 64);
  }
  WriteOutcome got = write(0, capacity, 4, true);
  EXPECT_EQ(got.file, "FFFFFFFF");
  EXPECT_TRUE(got.notice_flag);
}

}  // namespace
}  // namespace romweld
