// The records a writer writes: the head of a record, one whole record, and the data
// records of a range, each of the form's row in record_forms.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/record_forms.h"

namespace romweld {

/// The data bytes of the next record a writer writes from address on, with remaining
/// bytes still to write: at most 32, and never past a multiple of 32.
inline uint32_t record_length(uint32_t address, uint32_t remaining) {
  constexpr uint32_t kRecordBytes = 32;
  uint32_t n = remaining < kRecordBytes ? remaining : kRecordBytes;
  uint32_t into_block = address % kRecordBytes;
  return into_block + n > kRecordBytes ? kRecordBytes - into_block : n;
}

/// The room for the head bytes that write_record takes: the longest head is an S3
/// record's count and four address bytes, or an extended address record's six bytes.
constexpr std::size_t kRecordHeadRoom = 6;

/// Puts the head of a record of the form with n data bytes into head: the count byte,
/// the low bytes of the address, high byte first, and the form's type byte where it has
/// one. Gives the head's length; the bytes after it are left as they are.
inline std::size_t put_record_head(const RecordFormRow& form, uint32_t n, uint32_t address,
                                   uint8_t* head) {
  head[0] = static_cast<uint8_t>(n + form.count_extra);
  for (std::size_t i = form.address_bytes; i > 0; --i) {
    head[i] = static_cast<uint8_t>(address);
    address >>= 8;
  }
  if (form.type_byte) head[1 + form.address_bytes] = form.type;
  return record_prefix(form);
}

/// Writes one record of the form: its mark, the head bytes (kRecordHeadRoom of them,
/// zero after head_length), the n image bytes from address on, the checksum byte that
/// brings the sum of all the bytes to the form's whole sum, then CR LF. The same text,
/// record_sum and notices as setting record_sum to 0 after the mark and writing them
/// one at a time, but in one pass when the record fits the buffer's room.
void write_record(const RecordFormRow& form, const uint8_t* head, std::size_t head_length,
                  uint32_t address, uint32_t n);

/// Writes a record of the form that holds no data: its head only, for address.
void write_empty_record(const RecordFormRow& form, uint32_t address);

/// Writes the count image bytes from address on as data records of the form. A record's
/// address field holds base + its image address, and the records are of record_length
/// bytes at that address: cut at its multiples of 32. -1 when the error indicator of the
/// stream is set before a record (not reported here), else 0.
int write_data_records(RecordForm form, uint32_t address, uint32_t count, uint32_t base);

}  // namespace romweld
