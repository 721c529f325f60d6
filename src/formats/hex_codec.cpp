#include "formats/hex_codec.h"

#include <cstddef>

#include "formats/hex_blocks.h"
#include "image/memory_image.h"

namespace romweld {

Stream* current_stream = nullptr;
uint8_t record_sum = 0;
bool hex_digit_error = false;

namespace {

constexpr uint8_t x = kNotDigit;

}  // namespace

// clang-format off
const uint8_t hex_digit_values[257] = {
    x,                                               // end of the file
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x00
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x10
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x20
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, x, x, x, x, x, x,  // 0x30: '0'..'9'
    x, 10, 11, 12, 13, 14, 15, x, x, x, x, x, x, x, x, x,  // 0x40: 'A'..'F'
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x50
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x60: lower case is no digit
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x70
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x80
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x90
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xA0
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xB0
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xC0
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xD0
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xE0
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xF0
};
// clang-format on

const char hex_upper_digits[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// clang-format off
#define ROMWELD_DIGIT_ROW(h) \
  {h, '0'}, {h, '1'}, {h, '2'}, {h, '3'}, {h, '4'}, {h, '5'}, {h, '6'}, {h, '7'}, \
  {h, '8'}, {h, '9'}, {h, 'A'}, {h, 'B'}, {h, 'C'}, {h, 'D'}, {h, 'E'}, {h, 'F'}
const char hex_byte_digits[256][2] = {
    ROMWELD_DIGIT_ROW('0'), ROMWELD_DIGIT_ROW('1'), ROMWELD_DIGIT_ROW('2'), ROMWELD_DIGIT_ROW('3'),
    ROMWELD_DIGIT_ROW('4'), ROMWELD_DIGIT_ROW('5'), ROMWELD_DIGIT_ROW('6'), ROMWELD_DIGIT_ROW('7'),
    ROMWELD_DIGIT_ROW('8'), ROMWELD_DIGIT_ROW('9'), ROMWELD_DIGIT_ROW('A'), ROMWELD_DIGIT_ROW('B'),
    ROMWELD_DIGIT_ROW('C'), ROMWELD_DIGIT_ROW('D'), ROMWELD_DIGIT_ROW('E'), ROMWELD_DIGIT_ROW('F'),
};
#undef ROMWELD_DIGIT_ROW
// clang-format on

namespace {

// How many of the n bytes from address on have both their digits (or the room for them)
// in the stream's window.
uint32_t in_window(uint32_t n) {
  const std::size_t pairs = stream_window(current_stream).size / 2;
  return pairs < n ? static_cast<uint32_t>(pairs) : n;
}

}  // namespace

void read_hex_into_image(uint32_t address, uint32_t n) {
  while (n > 0) {
    // The bytes whose two digits are in the buffer and whose places are inside the image
    // go in one pass whose state stays in registers; every other byte goes alone.
    const uint32_t run = in_window(n);
    if (run == 0 || !image_holds(address, run)) {
      image_put(address++, read_hex_byte());
      --n;
      continue;
    }
    const unsigned char* in = stream_window(current_stream).data;
    uint8_t sum = record_sum;
    uint8_t bad = 0;
    if (unsigned char* out = image_store_run(address, run)) {
      hex_blocks::decode_bytes(in, out, run, &sum, &bad);
    } else {
      // Over bytes an earlier store loaded: through a buffer, so that the image sees
      // what they change.
      uint8_t bytes[256];
      for (uint32_t done = 0; done < run;) {
        const uint32_t piece = run - done < sizeof bytes ? run - done : uint32_t{sizeof bytes};
        hex_blocks::decode_bytes(in + 2 * std::size_t{done}, bytes, piece, &sum, &bad);
        image_store(address + done, bytes, piece);
        done += piece;
      }
    }
    stream_consume(current_stream, 2 * std::size_t{run});
    record_sum = sum;
    if (bad & kNotDigit) hex_digit_error = true;
    address += run;
    n -= run;
  }
}

void write_hex_from_image(uint32_t address, uint32_t n) {
  while (n > 0) {
    // As above: bytes inside the image that fit the buffer's room go in one pass.
    const uint32_t run = in_window(n);
    const unsigned char* in = run == 0 ? nullptr : image_read_run(address, run);
    if (in == nullptr) {
      write_hex_byte(image_get(address++));
      --n;
      continue;
    }
    uint8_t sum = record_sum;
    hex_blocks::encode_bytes(in, stream_window(current_stream).data, run, &sum);
    stream_consume(current_stream, 2 * std::size_t{run});
    record_sum = sum;
    address += run;
    n -= run;
  }
}

}  // namespace romweld
