#include "formats/hex_codec.h"

namespace romweld {

Stream* current_stream = nullptr;
uint8_t record_sum = 0;
bool hex_digit_error = false;
SRecordWidth srecord_width = 0;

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

void write_hex_word(uint16_t w) {
  write_hex_byte(static_cast<uint8_t>(w >> 8));
  write_hex_byte(static_cast<uint8_t>(w));
}

void write_hex_address24(uint32_t a) {
  write_hex_byte(static_cast<uint8_t>(a >> 16));
  write_hex_byte(static_cast<uint8_t>(a >> 8));
  write_hex_byte(static_cast<uint8_t>(a));
}

void write_hex_address32(uint32_t a) {
  write_hex_byte(static_cast<uint8_t>(a >> 24));
  write_hex_address24(a);
}

void write_srecord_count_address(uint8_t n, uint32_t address) {
  write_hex_byte(static_cast<uint8_t>(n + srecord_width + 2));
  switch (srecord_width) {
    case 1:
      write_hex_word(static_cast<uint16_t>(address));
      break;
    case 2:
      write_hex_address24(address);
      break;
    default:
      write_hex_address32(address);
      break;
  }
}

}  // namespace romweld
