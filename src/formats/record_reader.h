// What the Intel HEX and the S-record readers share: the tests made before every step,
// the widening of file_span with its capacity test, the storing of a record's data
// bytes and the checksum rule of /SUM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/hex_codec.h"
#include "formats/record_forms.h"
#include "formats/record_runs.h"
#include "image/address_span.h"
#include "image/memory_image.h"
#include "platform/stream.h"

namespace romweld {

struct RecordReader {
  uint32_t current_address = 0;  // every report of the reader names it
  bool data_seen = false;        // a record with data bytes has been read
  bool sum_reported = false;     // /SUM: a checksum error of this file has been reported
  bool loaded = false;           // the steps ended at the end of the file, data loaded
};

/// The tests before every step when one of them holds: the end of the file (loaded when
/// data was seen; no data, or a record cut short, fails), a read error, a digit error.
/// False when the steps end (r->loaded tells how), true when none holds after all.
bool end_of_steps(RecordReader* r);

/// The tests before every step: true to take the step, which is nearly always; false
/// when the load ends, loaded (r->loaded) or failed (reported).
inline bool take_step(RecordReader* r) {
  if (!stream_eof(current_stream) && !stream_error(current_stream) && !hex_digit_error) {
    return true;
  }
  return end_of_steps(r);
}

/// The seek step, for every character up to the mark: passes over the characters that are
/// not the mark and returns true after reading it, or false once a read has met the end
/// of the file or an error. Nothing the tests before a step look at changes in between.
inline bool seek_mark(int mark) {
  for (;;) {
    int c = stream_getc(current_stream);
    if (c == mark) return true;
    if (c < 0) return false;
  }
}

/// Reads a data record of n >= 1 bytes for image address start: widens file_span, tests
/// it against the image, stores the bytes. 0, or -1 (reported) when it would leave the image.
int read_record_data(RecordReader* r, uint32_t start, uint32_t n);

/// The checksum step: reads the checksum byte that ends a record, which is sound when the
/// sum of its bytes, the checksum included, comes to whole_sum. 0 to go on, -1 (reported)
/// to end the load.
int read_record_sum(RecordReader* r, uint8_t whole_sum);

/// Reports that the span widened by a record from start on has reached or passed the
/// end of the image: -1.
int report_span_over(uint32_t start);

/// Widens file_span by a data record of n >= 1 bytes from start on and tests it against
/// the image: 0, or -1 (reported) when the record would leave it.
inline int widen_file_span(RecordReader* r, uint32_t start, uint32_t n) {
  uint32_t end = start + n - 1;
  r->current_address = start;
  if (!r->data_seen) {
    file_span.first = start;
    file_span.last = end;
    r->data_seen = true;
  } else {
    if (start < file_span.first) file_span.first = start;
    if (end > file_span.last) file_span.last = end;
  }
  if (file_span.first >= memory_image.capacity || file_span.last >= memory_image.capacity) {
    return report_span_over(start);
  }
  return 0;
}

/// A record's sum that is not whole_sum: reported; 0 to go on under /SUM, else -1.
int report_sum_error(RecordReader* r);

/// The test of a record's sum, its checksum read: 0 to go on, -1 (reported) to end.
inline int check_record_sum(RecordReader* r, uint8_t whole_sum) {
  return record_sum == whole_sum ? 0 : report_sum_error(r);
}

/// Takes the run of data records of the form that follows, from just after a mark (see
/// take_record_run), at offset: the same image, span, current address and record_sum as
/// the steps give each of them, its mark and the next one's. True when it took any; the
/// stream then stands after a mark.
inline bool take_records(RecordReader* r, RecordForm form, uint32_t offset) {
  RecordRun run = {offset, r->data_seen, file_span.first, file_span.last, 0, 0, r->current_address};
  take_record_run(form, &run);
  if (run.records == 0) return false;
  file_span.first = run.first;
  file_span.last = run.last;
  file_span.bytes += run.bytes;
  r->data_seen = true;
  r->current_address = run.next_address;
  record_sum = record_form(form).whole_sum;
  return true;
}

}  // namespace romweld
