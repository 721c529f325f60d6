// Hexadecimal text of the record forms: digits and bytes read from and written to the
// current data stream, with the running record sum and the digit-error flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/stream.h"

namespace romweld {

extern Stream* current_stream;  // the one data file being read or written
extern uint8_t record_sum;      // running sum of the bytes of the current record
extern bool hex_digit_error;    // a non-digit, or the end of the file, stood for a digit

// Value of every character as a hex digit; kNotDigit for every other byte and for the
// end of the file (index 0 stands for the end, index c + 1 for the byte c).
constexpr uint8_t kNotDigit = 0x10;
extern const uint8_t hex_digit_values[257];

/// Reads one digit: 0..15, or 0 with hex_digit_error set for a non-digit or the end.
inline uint8_t read_hex_digit() {
  uint8_t v = hex_digit_values[stream_getc(current_stream) + 1];
  // A test rather than an or-into-memory: the flag is rarely set, and a store that
  // depends on its own last value would chain every digit of a file to the one before.
  if (v & kNotDigit) hex_digit_error = true;
  return v & 0x0F;
}

/// Reads two digits as a byte and adds it to record_sum.
inline uint8_t read_hex_byte() {
  Stream* s = current_stream;
  const unsigned char* p = s->pos;
  uint8_t high;
  uint8_t low;
  if (s->end - p >= 2) {
    // Both digits are in the buffer: one bounds test for the pair.
    high = hex_digit_values[p[0] + 1];
    low = hex_digit_values[p[1] + 1];
    s->pos = s->pos + 2;
    if ((high | low) & kNotDigit) hex_digit_error = true;
    high &= 0x0F;
    low &= 0x0F;
  } else {
    high = read_hex_digit();
    low = read_hex_digit();
  }
  uint8_t value = static_cast<uint8_t>(high << 4 | low);
  record_sum = static_cast<uint8_t>(record_sum + value);
  return value;
}

extern const char hex_upper_digits[16];
// The two upper-case digits of every byte value, high digit first.
extern const char hex_byte_digits[256][2];

/// Writes a byte as two upper-case digits and adds it to record_sum.
inline void write_hex_byte(uint8_t b) {
  record_sum = static_cast<uint8_t>(record_sum + b);
  Stream* s = current_stream;
  unsigned char* p = s->pos;
  if (s->end - p >= 2) {
    // Room for both digits: one bounds test and one two-byte store for the pair.
    std::memcpy(p, hex_byte_digits[b], 2);
    s->pos = p + 2;
    return;
  }
  stream_putc(s, hex_upper_digits[b >> 4]);
  stream_putc(s, hex_upper_digits[b & 0x0F]);
}

/// The data bytes of the next record a writer writes from address on, with remaining
/// bytes still to write: at most 32, and never past a multiple of 32.
inline uint32_t record_length(uint32_t address, uint32_t remaining) {
  constexpr uint32_t kRecordBytes = 32;
  uint32_t n = remaining < kRecordBytes ? remaining : kRecordBytes;
  uint32_t into_block = address % kRecordBytes;
  return into_block + n > kRecordBytes ? kRecordBytes - into_block : n;
}

/// Ends a written record: its checksum byte, then CR LF.
void write_record_end(uint8_t checksum);

/// The room for the head bytes that write_record takes: the longest head is an
/// S3 record's count and four address bytes, or an extended address record's six bytes.
constexpr std::size_t kRecordHeadRoom = 6;

/// Puts a record's head into head: the count byte, then the address in address_bytes
/// bytes, high byte first. The bytes after them are left as they are.
inline void put_record_head(uint8_t count, uint32_t address, std::size_t address_bytes,
                            uint8_t* head) {
  head[0] = count;
  for (std::size_t i = address_bytes; i > 0; --i) {
    head[i] = static_cast<uint8_t>(address);
    address >>= 8;
  }
}

/// Writes one whole record: the mark characters (1 or 2), the head bytes (kRecordHeadRoom
/// of them, zero after head_length), the n image bytes from address on, the checksum byte
/// that brings the sum of all the bytes to whole_sum, then CR LF. The same text,
/// record_sum and notices as setting record_sum to 0 after the mark and writing them one
/// at a time, but in one pass when the record fits the buffer's room.
void write_record(const char* mark, std::size_t mark_length, const uint8_t* head,
                  std::size_t head_length, uint32_t address, uint32_t n, uint8_t whole_sum);

/// The data records of a writer: the mark, and what the head before the data holds.
struct DataRecordForm {
  char mark[2];           // ':', or 'S' and the type digit
  uint8_t mark_length;    // 1 or 2
  uint8_t address_bytes;  // 2, 3 or 4 bytes of the address, high byte first
  uint8_t count_extra;    // added to the data count in the count byte
  bool type_byte;         // a type byte 00 follows the address
  uint8_t whole_sum;      // what the sum of a record's bytes, its checksum's included, is
};

/// Writes the count image bytes from address on as data records of the form, of
/// record_length bytes each. -1 when the error indicator of the stream is set before a
/// record (not reported here), else 0.
int write_data_records(const DataRecordForm& form, uint32_t address, uint32_t count);

/// True when at least n characters wait in the current stream's buffer.
inline bool buffered(std::size_t n) {
  return static_cast<std::size_t>(current_stream->end - current_stream->pos) >= n;
}

/// Decodes the n bytes whose digits follow the first skip characters waiting in the
/// current stream's buffer into out, without taking them: true when all 2n digits wait
/// there and all are digits.
inline bool peek_hex_bytes(std::size_t skip, uint8_t* out, std::size_t n) {
  if (!buffered(skip + 2 * n)) return false;
  const unsigned char* p = current_stream->pos + skip;
  uint8_t bad = 0;
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t high = hex_digit_values[p[2 * i] + 1];
    uint8_t low = hex_digit_values[p[2 * i + 1] + 1];
    bad |= high | low;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return (bad & kNotDigit) == 0;
}

/// Takes the characters up to the end of the n bytes that peek_hex_bytes decoded after
/// skip characters, and adds the bytes to record_sum, as reading them would.
inline void take_hex_bytes(std::size_t skip, const uint8_t* bytes, std::size_t n) {
  uint8_t sum = record_sum;
  for (std::size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  record_sum = sum;
  current_stream->pos += skip + 2 * n;
}

/// The room decode_record_digits wants at out.
constexpr std::size_t kRecordDigitsRoom = 64;

/// Decodes the 2 * bytes characters at in (32 < bytes <= 40: a whole record of 32 data
/// bytes, its head and its checksum) into bytes bytes at out, which has kRecordDigitsRoom
/// bytes of room, and gives their sum in *sum. True when every character is a digit;
/// when one is not, out and *sum are not to be used.
bool decode_record_digits(const unsigned char* in, std::size_t bytes, uint8_t* out, uint8_t* sum);

/// A run of data records of 32 bytes, one after another in the buffer: their form, the
/// span loaded so far, and what taking them did.
struct RecordRun {
  bool intel_hex;         // Intel HEX (':', a type byte 00), else S1, S2 or S3 ('S' and a digit)
  uint8_t address_bytes;  // 2, 3 or 4; Intel HEX has 2
  uint32_t offset;        // added to each record's address: its data's image address
  uint32_t first;         // in and out: the lowest and highest image address loaded so
  uint32_t last;          // far, both inside the image
  uint32_t records;       // out: how many were taken
  uint32_t next_address;  // out: the image address after the last one's data
};

/// Takes, from the current stream's position just after a mark on, the data records of
/// 32 bytes of the run's form whose whole text waits in the buffer, all digits, with a
/// sound checksum, data inside the image, and LF or CR LF and the next record's mark after
/// them: stores each one's data, widens the span, and leaves the stream just after the
/// mark that follows the last one taken. Stops before any other record, which it leaves
/// untouched for the steps that take it or report what is wrong with it.
void take_whole_records(RecordRun* run);

/// The count byte of a data record of 32 bytes of the run's form: 32, or 32 and the
/// address and checksum bytes.
constexpr unsigned whole_record_count(bool intel_hex, unsigned address_bytes) {
  return intel_hex ? 32 : 32 + address_bytes + 1;
}

/// True when the text after the current mark begins with the digits of that count (after
/// the type digit of an S-record): the first test of take_whole_records, made before the
/// call so that records of other lengths cost no more than it.
inline bool whole_record_count_follows(const RecordRun& run) {
  const std::size_t lead = run.intel_hex ? 0 : 1;
  if (!buffered(lead + 2)) return false;
  const unsigned count = whole_record_count(run.intel_hex, run.address_bytes);
  const unsigned char* p = current_stream->pos + lead;
  return p[0] == '0' + (count >> 4) && p[1] == '0' + (count & 0x0F);
}

/// Reads the n data bytes of a record into the image from address on: the same digits,
/// record_sum, hex_digit_error and image bytes and notices as n rounds of
/// image_put(address++, read_hex_byte()), in one pass over the stream's buffer.
void read_hex_into_image(uint32_t address, uint32_t n);
/// Writes the image bytes at address .. address + n - 1 as write_hex_byte writes them:
/// the same text, record_sum and notices as n rounds of write_hex_byte(image_get(a)).
void write_hex_from_image(uint32_t address, uint32_t n);

}  // namespace romweld
