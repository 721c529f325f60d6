// What the Intel HEX and the S-record readers share: the tests made before every step,
// the widening of file_span with its capacity test, the storing of a record's data
// bytes and the checksum rule of /SUM.
#pragma once

#include <cstdint>

namespace romweld {

struct RecordReader {
  uint32_t current_address;  // every report of the reader names it
  bool data_seen;            // a record with data bytes has been read
  bool sum_reported;         // /SUM: a checksum error of this file has been reported
};

enum class StepTest { Go, Loaded, Failed };

/// The tests before every step: the end of the file (loaded when data was seen; no data,
/// or a record cut short, fails), a read error, a digit error.
StepTest test_before_step(RecordReader* r);

/// Reads a data record of n >= 1 bytes for image address start: widens file_span, tests
/// it against the image, stores the bytes. 0, or -1 (reported) when it would leave the image.
int read_record_data(RecordReader* r, uint32_t start, uint32_t n);

/// Applies a record's checksum verdict. 0 to go on, -1 (reported) to end the load.
int check_record_sum(RecordReader* r, bool sum_ok);

}  // namespace romweld
