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

namespace {

// Widens file_span by a data record of n >= 1 bytes from start on and tests it against
// the image: 0, or -1 (reported) when the record would leave it.
int widen_file_span(RecordReader* r, uint32_t start, uint32_t n) {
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
    report_error_at(ErrorCode::BufferAreaOver, start);
    return -1;
  }
  return 0;
}

// The test of a record's sum, its checksum read: 0 to go on, -1 (reported) to end.
int check_record_sum(RecordReader* r, uint8_t whole_sum) {
  if (record_sum == whole_sum) return 0;
  if (!run_options.ignore_sum) {
    report_error_at(ErrorCode::SumCheckErr, r->current_address);
    return -1;
  }
  if (!r->sum_reported) report_error_at(ErrorCode::SumCheckErr, r->current_address);
  r->sum_reported = true;
  return 0;
}

}  // namespace

int read_record_data(RecordReader* r, uint32_t start, uint32_t n) {
  if (widen_file_span(r, start, n) != 0) return -1;
  read_hex_into_image(start, n);
  r->current_address = start + n;
  file_span.bytes += n;
  return 0;
}

int read_record_sum(RecordReader* r, uint8_t whole_sum) {
  read_hex_byte();
  return check_record_sum(r, whole_sum);
}

int read_whole_record(RecordReader* r, uint32_t start, uint32_t n, uint8_t whole_sum) {
  if (widen_file_span(r, start, n) != 0) return -1;
  read_hex_into_image(start, n);
  r->current_address = start + n;
  file_span.bytes += n;
  if (hex_digit_error) {
    end_of_steps(r);  // reports the digit error, as the tests before the checksum do
    return -1;
  }
  read_hex_byte();
  return check_record_sum(r, whole_sum);
}

}  // namespace romweld
