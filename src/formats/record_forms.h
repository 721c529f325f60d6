// The record forms of Intel HEX and S-records, one row for each kind of record that the
// readers take or the writers write: the readers, the writers and the run loops of both
// take their rules from here.
//
// A record is its mark, then bytes as two upper-case digits each: the count, the
// address (high byte first), for Intel HEX the type byte, the data, and the checksum,
// which brings the sum of all those bytes to the form's whole sum. A writer ends every
// record with CR LF; a reader passes over whatever stands between a record and the next
// mark.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romweld {

enum class RecordForm : uint8_t {
  IntelData,
  IntelEnd,
  IntelSegment,
  IntelLinear,
  S1,
  S2,
  S3,
  S7,
  S8,
  S9,
};

struct RecordFormRow {
  char mark[2];           // ':' alone, or 'S' and the type digit
  uint8_t mark_length;    // 1 or 2
  uint8_t type;           // Intel HEX: the type byte after the address; S-records: the digit
  uint8_t address_bytes;  // 2, 3 or 4 bytes of the address after the count
  uint8_t count_extra;    // what the count byte holds beyond the data bytes
  bool type_byte;         // Intel HEX: the type byte follows the address
  uint8_t whole_sum;      // the sum of all the record's bytes, its checksum's included
  uint8_t base_shift;     // extended address records: the base is their value moved by this
  RecordForm end;         // the record a writer ends a file of these data records with
};

// clang-format off
inline constexpr RecordFormRow record_forms[] = {
    // Intel HEX data: the count of data bytes, a 16-bit address, type 00, the data; the
    // bytes sum to 0. The data goes to the address plus the base.
    {{':', ':'}, 1, 0x00, 2, 0, true, 0x00, 0, RecordForm::IntelEnd},
    // End of file, ":00000001FF": written last; a reader passes it over and reads on.
    {{':', ':'}, 1, 0x01, 2, 0, true, 0x00, 0, RecordForm::IntelEnd},
    // Extended segment address: count 2, address 0, type 02, a segment; the base becomes
    // the segment times 16.
    {{':', ':'}, 1, 0x02, 2, 0, true, 0x00, 4, RecordForm::IntelEnd},
    // Extended linear address: count 2, address 0, type 04, the upper 16 bits of the
    // address; the base becomes that value times 65536.
    {{':', ':'}, 1, 0x04, 2, 0, true, 0x00, 16, RecordForm::IntelEnd},
    // S1, S2, S3 data: the count of the address, data and checksum bytes, an address of
    // 2, 3 or 4 bytes, the data; the bytes sum to 0xFF.
    {{'S', '1'}, 2, 1, 2, 3, false, 0xFF, 0, RecordForm::S9},
    {{'S', '2'}, 2, 2, 3, 4, false, 0xFF, 0, RecordForm::S8},
    {{'S', '3'}, 2, 3, 4, 5, false, 0xFF, 0, RecordForm::S7},
    // S7, S8, S9 end a file of S3, S2, S1 data: no data, address 0 in 4, 3 or 2 bytes.
    // A reader passes them over untested and reads on.
    {{'S', '7'}, 2, 7, 4, 5, false, 0xFF, 0, RecordForm::S7},
    {{'S', '8'}, 2, 8, 3, 4, false, 0xFF, 0, RecordForm::S8},
    {{'S', '9'}, 2, 9, 2, 3, false, 0xFF, 0, RecordForm::S9},
};
// clang-format on

constexpr const RecordFormRow& record_form(RecordForm form) {
  return record_forms[static_cast<std::size_t>(form)];
}

/// The bytes of a record of the form before its data: the count, the address and, for
/// Intel HEX, the type byte.
constexpr std::size_t record_prefix(const RecordFormRow& form) {
  return 1 + std::size_t{form.address_bytes} + (form.type_byte ? 1 : 0);
}

/// The S-record data form of a type digit, which is 1, 2 or 3.
constexpr RecordForm srecord_data_form(unsigned digit) {
  return static_cast<RecordForm>(static_cast<unsigned>(RecordForm::S1) + digit - 1);
}

/// True when a type digit after 'S' starts a data record.
constexpr bool srecord_data_digit(unsigned digit) {
  return digit >= record_form(RecordForm::S1).type && digit <= record_form(RecordForm::S3).type;
}

/// The highest address that a record of the form can hold.
constexpr uint32_t record_address_limit(const RecordFormRow& form) {
  return 0xFFFFFFFFu >> (8 * (4 - form.address_bytes));
}

}  // namespace romweld
