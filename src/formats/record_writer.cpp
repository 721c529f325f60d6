#include "formats/record_writer.h"

#include <cstring>

#include "formats/hex_blocks.h"
#include "formats/hex_codec.h"
#include "formats/record_runs.h"
#include "image/memory_image.h"
#include "platform/stream.h"

namespace romweld {

namespace {

// write_record when the record fits the buffer's room and its bytes lie inside the
// image: the whole record goes straight into the buffer, its state in registers. False,
// with nothing written, otherwise.
bool write_record_at_once(const RecordFormRow& form, const uint8_t* head, std::size_t head_length,
                          uint32_t address, uint32_t n) {
  const StreamWindow w = stream_window(current_stream);
  // The mark and the head go in fixed widths, past their ends where the bytes that
  // follow then overwrite them: that wants this much room.
  const std::size_t room = 2 + 2 * kRecordHeadRoom + 2 * (std::size_t{n} + 1) + 2;
  if (w.size < room) return false;
  const unsigned char* data = nullptr;
  if (n > 0 && (data = image_read_run(address, n)) == nullptr) return false;
  unsigned char* p = w.data;
  p[0] = static_cast<unsigned char>(form.mark[0]);
  p[1] = static_cast<unsigned char>(form.mark[1]);
  p += form.mark_length;
  uint8_t sum = 0;
  for (std::size_t i = 0; i < kRecordHeadRoom; ++i) {
    std::memcpy(p + 2 * i, hex_byte_digits[head[i]], 2);
    sum = static_cast<uint8_t>(sum + head[i]);  // zero past head_length
  }
  p += 2 * head_length;
  if (n > 0) {
    hex_blocks::encode_bytes(data, p, n, &sum);
    p += 2 * std::size_t{n};
  }
  std::memcpy(p, hex_byte_digits[static_cast<uint8_t>(form.whole_sum - sum)], 2);
  p[2] = '\r';
  p[3] = '\n';
  stream_consume(current_stream, static_cast<std::size_t>(p + 4 - w.data));
  record_sum = form.whole_sum;
  return true;
}

}  // namespace

void write_record(const RecordFormRow& form, const uint8_t* head, std::size_t head_length,
                  uint32_t address, uint32_t n) {
  if (write_record_at_once(form, head, head_length, address, n)) return;
  // Near the end of the buffer, or with bytes beyond the image: one piece at a time.
  for (std::size_t i = 0; i < form.mark_length; ++i) stream_putc(current_stream, form.mark[i]);
  record_sum = 0;
  for (std::size_t i = 0; i < head_length; ++i) write_hex_byte(head[i]);
  write_hex_from_image(address, n);
  write_hex_byte(static_cast<uint8_t>(form.whole_sum - record_sum));
  stream_putc(current_stream, '\r');
  stream_putc(current_stream, '\n');
}

void write_empty_record(const RecordFormRow& form, uint32_t address) {
  uint8_t head[kRecordHeadRoom] = {};
  const std::size_t head_length = put_record_head(form, 0, address, head);
  write_record(form, head, head_length, 0, 0);
}

int write_data_records(RecordForm data_form, uint32_t address, uint32_t count, uint32_t base) {
  const RecordFormRow& form = record_form(data_form);
  while (count > 0) {
    const uint32_t run = write_record_run(data_form, address, count, base);
    address += run;
    count -= run;
    if (count == 0) break;
    if (stream_error(current_stream)) return -1;
    const uint32_t n = record_length(base + address, count);
    uint8_t head[kRecordHeadRoom] = {};
    const std::size_t head_length = put_record_head(form, n, base + address, head);
    write_record(form, head, head_length, address, n);
    address += n;
    count -= n;
  }
  return 0;
}

}  // namespace romweld
