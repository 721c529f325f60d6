// The double-byte characters of code page 932, as tools/shift_jis_table.py writes them
// into shift_jis_table.cpp. Read by shift_jis.cpp alone.
#pragma once

#include <cstdint>

namespace romweld {

// A row is the characters of one lead byte (81-9F, then E0-FC), its 188 places the
// trail bytes 40-7E and 80-FC in order. Of a row only the places from its first to its
// last character are kept; 0 marks a place without one, and count 0 a row without any.
struct ShiftJisRow {
  uint8_t first;    // the place of the row's first character
  uint8_t count;    // places kept
  uint16_t offset;  // where they begin in shift_jis_chars
};

constexpr int kShiftJisRows = 60;

extern const ShiftJisRow shift_jis_rows[kShiftJisRows];
extern const uint16_t shift_jis_chars[];

}  // namespace romweld
