/*
 * Tests of the codec between hex text in a stream and byte values, in both directions. The
 * functions under test share three globals: current_stream is read or written, record_sum gathers
 * the bytes, and hex_digit_error records a bad digit. The fixture points current_stream at a
 * temporary file, and each test then compares the returned value or written text together with the
 * globals. Since sum and flag carry over from call to call, loops over cases set them back before
 * each one.
 */
#include "formats/hex_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "formats/record_writer.h"
#include "platform/stream.h"
#include "support/test_support.h"
#include "support/write_in_place.h"

namespace romweld {
namespace {

class HexCodec : public test::FreshState {
 protected:
  // Makes a data file of the bytes the current stream, read in binary mode.
  void read_from(const std::string& bytes) {
    // Tests call this once per case, so the stream of the case before is closed before
    // current_stream is overwritten.
    if (current_stream != nullptr) stream_close(current_stream);
    std::string name = dir_.file("in.dat");
    test::write_file(name, bytes);
    current_stream = stream_open_read(name.c_str());
    ASSERT_NE(current_stream, nullptr);
  }

  // Runs the writing action on a fresh output file and returns the file's bytes.
  std::string written_by(const std::function<void()>& action) {
    std::string name = dir_.file("out.dat");
    current_stream = test::stream_open_write(name.c_str());
    EXPECT_NE(current_stream, nullptr);
    // An ASSERT macro needs a function that returns void, so the failure is recorded above and the
    // empty string returned here.
    if (current_stream == nullptr) return {};
    action();
    // Closing comes before the file is read back, because written characters may still sit in the
    // stream's buffer.
    EXPECT_EQ(stream_close(current_stream), 0);
    current_stream = nullptr;
    return test::read_file(name);
  }

  test::TempDir dir_;
};

TEST_F(HexCodec, EveryByteIsADigitOnlyWhenItIsZeroToNineOrUpperCaseAToF) {
  std::string all;
  // Each byte stands at the offset equal to its value, so the read number c below must meet the
  // character c.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  read_from(all);
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    int expected = -1;
    if (c >= '0' && c <= '9') expected = c - '0';
    if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
    hex_digit_error = false;
    // A start value other than 0 also shows up a digit read that clears the sum.
    record_sum = 0x5A;
    uint8_t value = read_hex_digit();
    EXPECT_EQ(value, expected < 0 ? 0 : expected);
    EXPECT_EQ(hex_digit_error, expected < 0);
    EXPECT_EQ(record_sum, 0x5A) << "a digit alone does not count in the sum";
  }
  // At the end of the file: 0 and the flag.
  hex_digit_error = false;
  EXPECT_EQ(read_hex_digit(), 0);
  EXPECT_TRUE(hex_digit_error);
}

struct ByteCase {
  const char* name;
  std::string text;  // the file; the character after the first two must be '!'
  uint8_t value;
  bool error;
};

TEST_F(HexCodec, ReadsTwoDigitsAsAByteAndAddsItToTheSum) {
  const ByteCase cases[] = {
      {"1A", "1A!", 0x1A, false},
      {"00", "00!", 0x00, false},
      {"FF", "FF!", 0xFF, false},
      {"9C", "9C!", 0x9C, false},
      {"lower-case second digit", "1a!", 0x10, true},
      {"lower-case digits", "ff!", 0x00, true},
      {"bad first digit", "G7!", 0x07, true},
      {"CR as a digit", "\r5!", 0x05, true},
      {"LF as a digit", "5\n!", 0x50, true},
      {"blank as a digit", " 5!", 0x05, true},
      {"Ctrl-Z passes in binary mode as a bad digit",
       "\x1A"
       "3!",
       0x03, true},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    read_from(c.text);
    hex_digit_error = false;
    record_sum = 0;
    EXPECT_EQ(read_hex_byte(), c.value);
    EXPECT_EQ(hex_digit_error, c.error);
    EXPECT_EQ(record_sum, c.value) << "a bad digit counts as 0 in the sum too";
    EXPECT_EQ(stream_getc(current_stream), '!') << "both characters are consumed";
  }
}

TEST_F(HexCodec, ByteCutShortByTheEndOfTheFile) {
  // The one digit becomes the high half and the missing one counts as 0: F gives 0xF0, which is
  // also what the sum takes.
  read_from("F");
  EXPECT_EQ(read_hex_byte(), 0xF0);
  EXPECT_TRUE(hex_digit_error);
  EXPECT_EQ(record_sum, 0xF0);
  EXPECT_TRUE(stream_eof(current_stream));

  read_from("");
  // The read before left the flag set and the sum at 0xF0; without these resets the checks below
  // would see old values.
  hex_digit_error = false;
  record_sum = 0;
  EXPECT_EQ(read_hex_byte(), 0x00);
  EXPECT_TRUE(hex_digit_error);
  EXPECT_EQ(record_sum, 0);
}

TEST_F(HexCodec, DigitErrorStaysSetThroughLaterGoodDigits) {
  // Read as the pairs G0, 12 and 34, then the single digit 5; only the first character is bad.
  read_from("G01234567");
  EXPECT_EQ(read_hex_byte(), 0x00);
  EXPECT_TRUE(hex_digit_error);
  EXPECT_EQ(read_hex_byte(), 0x12);
  EXPECT_EQ(read_hex_byte(), 0x34);
  EXPECT_EQ(read_hex_digit(), 5);
  EXPECT_TRUE(hex_digit_error);
}

TEST_F(HexCodec, SumWrapsModulo256) {
  read_from("20FF01");
  // 0xF0 + 0x20 = 0x110 leaves 0x10, adding 0xFF gives 0x10F and leaves 0x0F, and adding 0x01
  // gives 0x10.
  record_sum = 0xF0;
  read_hex_byte();
  EXPECT_EQ(record_sum, 0x10);
  read_hex_byte();
  EXPECT_EQ(record_sum, 0x0F);
  read_hex_byte();
  EXPECT_EQ(record_sum, 0x10);
  EXPECT_FALSE(hex_digit_error);
}

// The data form whose address has the given number of bytes.
const RecordFormRow& form_of(std::size_t address_bytes) {
  return record_form(address_bytes == 2   ? RecordForm::S1
                     : address_bytes == 3 ? RecordForm::S2
                                          : RecordForm::S3);
}

// Writes the address of a record head in the given number of bytes, as the writers do.
void write_address(uint32_t address, std::size_t bytes) {
  uint8_t head[kRecordHeadRoom] = {};
  put_record_head(form_of(bytes), 0, address, head);
  // Starts at 1 because head[0] holds the count byte, which must stay out of both text and sum.
  // For 0x12345678 in three bytes, 34, 56 and 78 are written and the sum 0x102 wraps to 0x02.
  for (std::size_t i = 1; i <= bytes; ++i) write_hex_byte(head[i]);
}

struct WriteCase {
  const char* name;
  std::function<void()> action;
  std::string text;
  uint8_t sum;  // record_sum afterwards, starting from 0
};

TEST_F(HexCodec, WritesUpperCaseDigitsHighByteFirstAndSumsTheBytes) {
  const WriteCase cases[] = {
      {"byte 0A", [] { write_hex_byte(0x0A); }, "0A", 0x0A},
      {"byte FF", [] { write_hex_byte(0xFF); }, "FF", 0xFF},
      {"byte 00", [] { write_hex_byte(0x00); }, "00", 0x00},
      {"byte BC", [] { write_hex_byte(0xBC); }, "BC", 0xBC},
      {"word 1234", [] { write_address(0x1234, 2); }, "1234", 0x46},
      {"word 00FE", [] { write_address(0x00FE, 2); }, "00FE", 0xFE},
      {"address24 12345678", [] { write_address(0x12345678, 3); }, "345678", 0x02},
      {"address32 ABCD", [] { write_address(0xABCD, 4); }, "0000ABCD", 0x78},
      {"address32 FFFFFFFF", [] { write_address(0xFFFFFFFF, 4); }, "FFFFFFFF", 0xFC},
      {"two bytes wrap the sum",
       [] {
         write_hex_byte(0xF0);
         write_hex_byte(0x20);
       },
       "F020", 0x10},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    record_sum = 0;
    EXPECT_EQ(written_by(c.action), c.text);
    EXPECT_EQ(record_sum, c.sum);
  }
}

// Here count is the number of data bytes, while the text begins with the record's own count: 32
// data bytes + 3 address bytes + 1 checksum byte = 36, written as 24.
struct CountAddressCase {
  uint8_t address_bytes;
  uint8_t count;
  uint32_t address;
  std::string text;
};

TEST_F(HexCodec, SRecordCountAndAddressFollowTheAddressLength) {
  const CountAddressCase cases[] = {
      {3, 32, 0x12340, "24012340"},
      {2, 0, 0, "030000"},
      {3, 0, 0, "04000000"},
      {4, 0, 0, "0500000000"},
      {2, 0x10, 0x12345, "132345"},  // two bytes keep the low 16 bits
      {3, 0x10, 0x12345678, "14345678"},
      {4, 4, 0xFFFFFFFF, "09FFFFFFFF"},
      {4, 32, 0x89ABCDEF, "2589ABCDEF"},
      {2, 32, 0xFFFF, "23FFFF"},
  };
  for (const CountAddressCase& c : cases) {
    SCOPED_TRACE(c.text);
    record_sum = 0;
    // An S-record's count byte counts its address and checksum bytes too.
    std::string text = written_by([&] {
      uint8_t head[kRecordHeadRoom] = {};
      const std::size_t length =
          put_record_head(form_of(c.address_bytes), c.count, c.address, head);
      // Unlike write_address, this starts at index 0, so the count byte is written and summed as
      // well.
      for (std::size_t i = 0; i < length; ++i) write_hex_byte(head[i]);
    });
    EXPECT_EQ(text, c.text);
    // Every byte written counts in the sum.
    uint8_t sum = 0;
    // Takes the expected text two digits at a time: 24012340 gives 0x24 + 0x01 + 0x23 + 0x40 =
    // 0x88.
    for (std::size_t i = 0; i + 1 < c.text.size(); i += 2) {
      sum = static_cast<uint8_t>(sum + std::stoi(c.text.substr(i, 2), nullptr, 16));
    }
    EXPECT_EQ(record_sum, sum);
  }
}

}  // namespace
}  // namespace romweld
