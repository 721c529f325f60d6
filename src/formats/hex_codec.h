// Hexadecimal text of the record forms: digits and bytes read from and written to the
// current data stream, with the running record sum and the digit-error flag. The block
// kernels behind the reading and writing of many bytes are in hex_blocks.h.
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
  const StreamWindow w = stream_window(current_stream);
  uint8_t high;
  uint8_t low;
  if (w.size >= 2) {
    // Both digits are in the buffer: one bounds test for the pair.
    high = hex_digit_values[w.data[0] + 1];
    low = hex_digit_values[w.data[1] + 1];
    stream_consume(current_stream, 2);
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
  const StreamWindow w = stream_window(current_stream);
  if (w.size >= 2) {
    // Room for both digits: one bounds test and one two-byte store for the pair.
    std::memcpy(w.data, hex_byte_digits[b], 2);
    stream_consume(current_stream, 2);
    return;
  }
  stream_putc(current_stream, hex_upper_digits[b >> 4]);
  stream_putc(current_stream, hex_upper_digits[b & 0x0F]);
}

/// Reads the n data bytes of a record into the image from address on: the same digits,
/// record_sum, hex_digit_error and image bytes and notices as n rounds of
/// image_put(address++, read_hex_byte()), in one pass over the stream's buffer.
void read_hex_into_image(uint32_t address, uint32_t n);
/// Writes the image bytes at address .. address + n - 1 as write_hex_byte writes them:
/// the same text, record_sum and notices as n rounds of write_hex_byte(image_get(a)).
void write_hex_from_image(uint32_t address, uint32_t n);

}  // namespace romweld
