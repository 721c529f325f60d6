// The run loops: the readers take every following data record of one form and one count
// whose whole text waits in the stream's buffer in one loop, and the writers write the
// whole records of 32 bytes that fit the buffer's room in one loop.
#pragma once

#include <cstdint>

#include "formats/record_forms.h"

namespace romweld {

/// A run of data records read from the buffer: what the reader knows when it begins, and
/// what taking the records did.
struct RecordRun {
  uint32_t offset;        // added to each record's address: its data's image address
  bool data_seen;         // a record with data was read before the run
  uint32_t first;         // in (when data_seen) and out: the lowest and highest image
  uint32_t last;          // address loaded, both inside the image
  uint32_t records;       // out: how many were taken
  uint32_t bytes;         // out: the data bytes they held
  uint32_t next_address;  // out: the image address after the last one's data
};

/// Takes, from the current stream's position just after a mark on, the data records of
/// the form (Intel HEX data: the form of every record; S-records: S1, S2 or S3, as the
/// first one's type digit says) that have the first one's count, whose whole text waits
/// in the buffer, all digits, with a sound checksum, data inside the image and over no
/// byte loaded before, and LF or CR LF and the next record's mark after them: stores each one's
/// data and widens the span, and leaves the stream just after the mark that follows the last one
/// taken. Stops before any other record, which it leaves untouched for the steps that take it or
/// report what is wrong with it.
void take_record_run(RecordForm form, RecordRun* run);

/// Writes the image bytes from address on, of count, as whole data records of 32 bytes
/// of the form whose address fields hold base + their image address, one after another,
/// while that address is a multiple of 32, the buffer has
/// room for the next one's text and the image holds its bytes: the text write_record
/// gives them. Gives the bytes written; writes nothing when the stream's error indicator
/// is set.
uint32_t write_record_run(RecordForm form, uint32_t address, uint32_t count, uint32_t base);

}  // namespace romweld
