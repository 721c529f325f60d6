// The decoding of a whole record of 32 data bytes at once: every length a record of the
// three forms can have, every character that is not an upper-case digit at every place,
// and nothing read or written past the record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/hex_codec.h"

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

// Decodes text as decode_record_digits must: the bytes and their sum, or false.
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

// The lengths of the records of 32 data bytes: S1 (count, 2 address bytes, checksum),
// Intel HEX and S2, S3; and every other length the decoding takes.
constexpr std::size_t kLengths[] = {36, 37, 38, 33, 34, 35, 39, 40};

TEST(RecordDigits, DecodesEveryLengthAsTheDigitsOneByOne) {
  std::mt19937 random(27);
  for (std::size_t bytes : kLengths) {
    for (int round = 0; round < 50; ++round) {
      const std::string text = record_text(&random, bytes);
      std::vector<uint8_t> expected;
      uint8_t expected_sum = 0;
      ASSERT_TRUE(reference_decode(text, bytes, &expected, &expected_sum));
      uint8_t out[kRecordDigitsRoom];
      std::memset(out, 0x5A, sizeof out);
      uint8_t sum = 0;
      ASSERT_TRUE(decode_record_digits(reinterpret_cast<const unsigned char*>(text.data()), bytes,
                                       out, &sum))
          << bytes << " bytes: " << text.substr(0, 2 * bytes);
      EXPECT_EQ(std::vector<uint8_t>(out, out + bytes), expected) << bytes << " bytes";
      EXPECT_EQ(sum, expected_sum) << bytes << " bytes";
    }
  }
}

TEST(RecordDigits, AnyCharacterThatIsNoUpperCaseDigitFailsAtEveryPlace) {
  std::mt19937 random(2027);
  for (std::size_t bytes : kLengths) {
    const std::string valid = record_text(&random, bytes);
    for (std::size_t place = 0; place < 2 * bytes; ++place) {
      for (int c = 0; c < 256; ++c) {
        std::string text = valid;
        text[place] = static_cast<char>(c);
        std::vector<uint8_t> expected;
        uint8_t expected_sum = 0;
        const bool digit = reference_decode(text, bytes, &expected, &expected_sum);
        ASSERT_EQ(digit, digit_value(static_cast<unsigned char>(c)) >= 0);
        uint8_t out[kRecordDigitsRoom];
        uint8_t sum = 0;
        const bool decoded = decode_record_digits(
            reinterpret_cast<const unsigned char*>(text.data()), bytes, out, &sum);
        ASSERT_EQ(decoded, digit) << bytes << " bytes, character " << c << " at " << place;
        if (decoded) {
          ASSERT_EQ(std::vector<uint8_t>(out, out + bytes), expected)
              << bytes << " bytes, character " << c << " at " << place;
          ASSERT_EQ(sum, expected_sum) << bytes << " bytes, character " << c << " at " << place;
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
  uint8_t out[kRecordDigitsRoom];
  uint8_t sum = 0xAA;
  ASSERT_TRUE(
      decode_record_digits(reinterpret_cast<const unsigned char*>(record.data()), 37, out, &sum));
  EXPECT_EQ(sum, 0);  // a sound Intel HEX record sums to 0
  EXPECT_EQ(out[0], 0x20);
  EXPECT_EQ(out[4], 0x03);
  EXPECT_EQ(out[36], 0xEF);
  for (std::size_t place : {std::size_t{0}, std::size_t{37}, std::size_t{72}, std::size_t{73}}) {
    for (char c : {'/', ':', '@', 'G', 'a', 'b', 'c', 'd', 'e', 'f', ' ', '\r', '\0'}) {
      std::string text = record;
      text[place] = c;
      EXPECT_FALSE(
          decode_record_digits(reinterpret_cast<const unsigned char*>(text.data()), 37, out, &sum))
          << "character " << static_cast<int>(c) << " at " << place;
    }
  }
}

TEST(RecordDigits, WritesNothingPastItsRoom) {
  std::mt19937 random(7);
  for (std::size_t bytes : kLengths) {
    const std::string text = record_text(&random, bytes);
    uint8_t room[kRecordDigitsRoom + 16];
    std::memset(room, 0xC3, sizeof room);
    uint8_t sum = 0;
    ASSERT_TRUE(decode_record_digits(reinterpret_cast<const unsigned char*>(text.data()), bytes,
                                     room, &sum));
    for (std::size_t i = kRecordDigitsRoom; i < sizeof room; ++i) {
      EXPECT_EQ(room[i], 0xC3) << bytes << " bytes, byte " << i;
    }
  }
}

}  // namespace
}  // namespace romweld
