#include "text/shift_jis.h"

#include <cstdint>

#include "text/shift_jis_table.h"
#include "text/utf8.h"

namespace romweld {

namespace {

constexpr int kRowPlaces = 188;

// The place of a trail byte in its row (40-7E, 80-FC); -1 for any other byte.
int trail_place(unsigned char c) {
  if (c >= 0x40 && c <= 0x7E) return c - 0x40;
  if (c >= 0x80 && c <= 0xFC) return c - 0x41;
  return -1;
}

// The code point of a double-byte character; 0 when the pair has none.
uint32_t double_byte_char(unsigned char lead, unsigned char trail) {
  int place = trail_place(trail);
  if (place < 0) return 0;
  // The user-defined area F040-F9FC lies in order from U+E000 on.
  if (lead >= 0xF0 && lead <= 0xF9) return 0xE000 + (lead - 0xF0) * kRowPlaces + place;
  const ShiftJisRow& row = shift_jis_rows[lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31];
  if (place < row.first || place >= row.first + row.count) return 0;
  return shift_jis_chars[row.offset + place - row.first];
}

void append_utf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {  // every character of the code page lies below U+10000
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool name_is_shift_jis(const char* name, std::size_t n) {
  return !is_utf8(name, n);
}

int utf8_from_shift_jis(const char* text, std::size_t n, std::string* utf8) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  std::string out;
  out.reserve(n + n / 2);
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    uint32_t point;
    if (c < 0x80) {
      point = c;  // ASCII, 5C and 7E included
    } else if (c >= 0xA1 && c <= 0xDF) {
      point = 0xFF61 + (c - 0xA1);  // half-width katakana
    } else if (is_shift_jis_lead(c) && i + 1 < n) {
      point = double_byte_char(c, p[++i]);
      if (point == 0) return -1;
    } else {
      return -1;  // 80, A0, FD-FF, or a lead byte at the very end
    }
    append_utf8(&out, point);
  }
  *utf8 = std::move(out);
  return 0;
}

}  // namespace romweld
