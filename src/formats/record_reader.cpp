/*
 * Takes the outcomes that the inline tests of the record readers pass on, and reads a record's
 * data and checksum. Errors are reported at the reader's current address, or at the record's start
 * when it leaves the image. Then -1 or false ends the load.
 */
#include "formats/record_reader.h"

#include "formats/hex_codec.h"
#include "image/address_span.h"
#include "image/memory_image.h"
#include "run/errors.h"
#include "run/options.h"

namespace romweld {

bool end_of_steps(RecordReader* r) {
  if (stream_eof(current_stream)) {
    // The file ended while a record's digits were still expected: the record is cut
    // short, and its missing digits must not be loaded as zeros.
    if (hex_digit_error) {
      report_error_at(ErrorCode::HexDataErr, r->current_address);
      return false;
    }
    if (r->data_seen) {
      // Only this exit merges the span; the failing ones return false too, with loaded unset.
      span_merge();
      r->loaded = true;
      return false;
    }
    report_error_at(ErrorCode::NoData, r->current_address);
    return false;
  }
  if (stream_error(current_stream)) {
    report_error_at(ErrorCode::FileReadErr, r->current_address);
    return false;
  }
  if (hex_digit_error) {
    report_error_at(ErrorCode::HexDataErr, r->current_address);
    return false;
  }
  return true;
}

int report_span_over(uint32_t start) {
  report_error_at(ErrorCode::BufferAreaOver, start);
  return -1;
}

int report_sum_error(RecordReader* r) {
  if (!run_options.ignore_sum) {
    report_error_at(ErrorCode::SumCheckErr, r->current_address);
    return -1;
  }
  // The flag is kept per reader, so later bad sums pass silently.
  if (!r->sum_reported) report_error_at(ErrorCode::SumCheckErr, r->current_address);
  r->sum_reported = true;
  return 0;
}

int read_record_data(RecordReader* r, uint32_t start, uint32_t n) {
  // Widening comes first, so a record outside the image stores nothing.
  if (widen_file_span(r, start, n) != 0) return -1;
  read_hex_into_image(start, n);
  // One past the data: start 0x100 with 16 bytes gives 0x110.
  r->current_address = start + n;
  file_span.bytes += n;
  return 0;
}

int read_record_sum(RecordReader* r, uint8_t whole_sum) {
  read_hex_byte();
  return check_record_sum(r, whole_sum);
}

}  // namespace romweld
