// The decoding of a record's digits at once for the run loops: every head length the
// forms have, data of every length up to the most a count allows, every character that
// is not an upper-case digit at every place, and nothing stored past the data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/hex_blocks.h"

namespace romweld {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The value of an upper-case hex digit, or -1.
int digit_value(unsigned char c) {
  const char* at = c == 0 ? nullptr : std::strchr(kDigits, c);
  return at == nullptr ? -1 : static_cast<int>(at - kDigits);
}

// bytes random bytes as upper-case digits, followed by characters that are no digits:
// a read past the record would see them.
std::string record_text(std::mt19937* random, std::size_t bytes) {
  std::string text;
  for (std::size_t i = 0; i < 2 * bytes; ++i) text += kDigits[(*random)() % 16];
  text += "\r\n:g?";
  text += std::string(32, 'z');
  return text;
}

// Decodes text one digit at a time: the bytes and their sum, or false.
bool reference_decode(const std::string& text, std::size_t bytes, std::vector<uint8_t>* out,
                      uint8_t* sum) {
  out->assign(bytes, 0);
  uint8_t s = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    const int high = digit_value(static_cast<unsigned char>(text[2 * i]));
    const int low = digit_value(static_cast<unsigned char>(text[2 * i + 1]));
    if (high < 0 || low < 0) return false;
    (*out)[i] = static_cast<uint8_t>(high << 4 | low);
    s = static_cast<uint8_t>(s + (*out)[i]);
  }
  *sum = s;
  return true;
}

struct Decoded {
  bool ok;
  uint8_t sum;
  std::vector<uint8_t> head;  // the prefix bytes
  std::vector<uint8_t> data;  // as stored
};

constexpr std::size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xC3;

// decode_record, then store_record_data between guard bytes, which must stay.
Decoded decode(const std::string& text, std::size_t prefix, std::size_t n) {
  Decoded d{};
  uint64_t head = 0;
  hex_blocks::RecordData data;
  d.ok = hex_blocks::decode_record(reinterpret_cast<const unsigned char*>(text.data()), prefix, n,
                                   &d.sum, &head, &data);
  if (!d.ok) return d;
  for (std::size_t i = 0; i < prefix; ++i) d.head.push_back(static_cast<uint8_t>(head >> (8 * i)));
  std::vector<uint8_t> room(kGuard + n + kGuard, kGuardByte);
  hex_blocks::store_record_data(data, n, room.data() + kGuard);
  for (std::size_t i = 0; i < kGuard; ++i) {
    EXPECT_EQ(room[i], kGuardByte) << "before the data, byte " << i;
    EXPECT_EQ(room[kGuard + n + i], kGuardByte) << "after the data, byte " << i;
  }
  d.data.assign(room.begin() + kGuard, room.begin() + static_cast<std::ptrdiff_t>(kGuard + n));
  return d;
}

// The heads of the forms: S1 (count, two address bytes), Intel HEX and S2, S3; Intel HEX's
// extended address records have a head as long as S3's data records.
constexpr std::size_t kPrefixes[] = {3, 4, 5};

std::vector<std::size_t> data_lengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 48; ++n) lengths.push_back(n);
  for (std::size_t n : {63, 64, 65, 100, 128, 250, 251, 252}) lengths.push_back(n);
  return lengths;
}

TEST(RecordDigits, DecodesEveryLengthAsTheDigitsOneByOne) {
  std::mt19937 random(27);
  for (std::size_t prefix : kPrefixes) {
    for (std::size_t n : data_lengths()) {
      const std::size_t bytes = prefix + n + 1;
      for (int round = 0; round < 20; ++round) {
        const std::string text = record_text(&random, bytes);
        std::vector<uint8_t> expected;
        uint8_t expected_sum = 0;
        ASSERT_TRUE(reference_decode(text, bytes, &expected, &expected_sum));
        const Decoded d = decode(text, prefix, n);
        ASSERT_TRUE(d.ok) << prefix << " + " << n << ": " << text.substr(0, 2 * bytes);
        EXPECT_EQ(d.sum, expected_sum) << prefix << " + " << n;
        EXPECT_EQ(d.head, std::vector<uint8_t>(expected.begin(), expected.begin() + prefix));
        EXPECT_EQ(d.data, std::vector<uint8_t>(expected.begin() + prefix, expected.end() - 1))
            << prefix << " + " << n;
        ASSERT_FALSE(testing::Test::HasFailure());
      }
    }
  }
}

TEST(RecordDigits, AnyCharacterThatIsNoUpperCaseDigitFailsAtEveryPlace) {
  std::mt19937 random(2027);
  for (std::size_t prefix : kPrefixes) {
    for (std::size_t n : {1, 2, 7, 15, 16, 17, 31, 32, 33}) {
      const std::size_t bytes = prefix + n + 1;
      const std::string valid = record_text(&random, bytes);
      for (std::size_t place = 0; place < 2 * bytes; ++place) {
        for (int c = 0; c < 256; ++c) {
          std::string text = valid;
          text[place] = static_cast<char>(c);
          std::vector<uint8_t> expected;
          uint8_t expected_sum = 0;
          const bool digit = reference_decode(text, bytes, &expected, &expected_sum);
          ASSERT_EQ(digit, digit_value(static_cast<unsigned char>(c)) >= 0);
          const Decoded d = decode(text, prefix, n);
          ASSERT_EQ(d.ok, digit) << prefix << " + " << n << ", character " << c << " at " << place;
          if (d.ok) {
            ASSERT_EQ(d.sum, expected_sum) << prefix << " + " << n << ", " << c << " at " << place;
            ASSERT_EQ(d.data, std::vector<uint8_t>(expected.begin() + prefix, expected.end() - 1));
          }
        }
      }
    }
  }
}

TEST(RecordDigits, LowerCaseDigitsAndTheCharactersNextToTheRangesFail) {
  // The neighbours of 0-9 and A-F, and the lower-case letters, one at a time at the start,
  // in the middle and in the checksum of an Intel HEX record of 32 bytes.
  const std::string record =
      "20010000030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED5DCEF";
  ASSERT_EQ(record.size(), 74u);
  const Decoded d = decode(record, 4, 32);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.sum, 0);  // a sound Intel HEX record sums to 0
  EXPECT_EQ(d.head, (std::vector<uint8_t>{0x20, 0x01, 0x00, 0x00}));
  EXPECT_EQ(d.data[0], 0x03);
  EXPECT_EQ(d.data[31], 0xDC);
  for (std::size_t place : {std::size_t{0}, std::size_t{37}, std::size_t{72}, std::size_t{73}}) {
    for (char c : {'/', ':', '@', 'G', 'a', 'b', 'c', 'd', 'e', 'f', ' ', '\r', '\0'}) {
      std::string text = record;
      text[place] = c;
      EXPECT_FALSE(decode(text, 4, 32).ok)
          << "character " << static_cast<int>(c) << " at " << place;
    }
  }
}

}  // namespace
}  // namespace romweld
