// What the Intel HEX and the S-record readers share: the tests made before every step,
// the widening of file_span with its capacity test, the storing of a record's data
// bytes and the checksum rule of /SUM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/hex_codec.h"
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

/// Passes over the characters up to the next mark when it waits in the buffer and reads
/// it: true. Otherwise passes over the rest of the buffer, as the seek step does, and
/// returns false. Never reads the file, so nothing the tests before a step look at changes.
inline bool skip_to_buffered_mark(unsigned char mark) {
  Stream* s = current_stream;
  unsigned char* p = s->pos;
  unsigned char* end = s->end;
  while (p < end) {
    if (*p++ == mark) {
      s->pos = p;
      return true;
    }
  }
  s->pos = p;
  return false;
}

/// skip_to_buffered_mark after a record, where nearly always LF or CR LF and the mark
/// follow: the same characters taken and the same result, those two cases tested at once.
inline bool next_buffered_mark(unsigned char mark) {
  Stream* s = current_stream;
  unsigned char* p = s->pos;
  if (s->end - p >= 3) {
    if (p[0] == '\n' && p[1] == mark) {
      s->pos = p + 2;
      return true;
    }
    if (p[0] == '\r' && p[1] == '\n' && p[2] == mark) {
      s->pos = p + 3;
      return true;
    }
  }
  return skip_to_buffered_mark(mark);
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

/// The data and checksum steps at once, for a data record of n >= 1 bytes for image
/// address start whose digits, its checksum's included, all wait in the stream's buffer:
/// no read can meet the end of the file or an error in between, so only a digit error
/// can end the steps before the checksum. 0 to go on seeking, -1 (reported) to end the load.
inline int read_whole_record(RecordReader* r, uint32_t start, uint32_t n, uint8_t whole_sum) {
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

/// The same steps as read_whole_record for a record of 32 data bytes whose head, data and
/// checksum are all digits and decoded already: data holds the 32 data bytes, sum the sum
/// of all the record's bytes. 0 to go on seeking, -1 (reported) to end the load.
inline int read_decoded_record(RecordReader* r, uint32_t start, const uint8_t* data, uint8_t sum,
                               uint8_t whole_sum) {
  constexpr uint32_t kBytes = 32;
  if (widen_file_span(r, start, kBytes) != 0) return -1;
  if (start < memory_image.capacity && memory_image.capacity - start >= kBytes) {
    image_store(start, data, kBytes);
  } else {
    // Addresses that wrap past the top of the address space: each byte alone.
    for (uint32_t i = 0; i < kBytes; ++i) image_put(start + i, data[i]);
  }
  r->current_address = start + kBytes;
  file_span.bytes += kBytes;
  record_sum = sum;
  return check_record_sum(r, whole_sum);
}

/// Takes the run of whole data records of 32 bytes that follows, from just after a mark,
/// once a record with data has been read: the same image, span, current address and
/// record_sum as taking each of them by read_decoded_record, its mark and the next one's.
/// True when it took any; the stream then stands after a mark.
inline bool take_record_run(RecordReader* r, RecordRun* run) {
  if (!r->data_seen || !whole_record_count_follows(*run)) return false;
  run->first = file_span.first;
  run->last = file_span.last;
  run->next_address = r->current_address;
  take_whole_records(run);
  if (run->records == 0) return false;
  file_span.first = run->first;
  file_span.last = run->last;
  file_span.bytes += 32 * run->records;
  r->current_address = run->next_address;
  record_sum = run->intel_hex ? 0 : 0xFF;
  memory_image.out_of_memory_reported = false;
  return true;
}

}  // namespace romweld
