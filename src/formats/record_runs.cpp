#include "formats/record_runs.h"

#include <cstddef>
#include <cstring>

#include "formats/hex_blocks.h"
#include "formats/hex_codec.h"
#include "image/memory_image.h"
#include "platform/stream.h"

namespace romweld {

namespace {

// The value of the two digits at p, or -1 when either is no digit.
inline int digit_pair(const unsigned char* p) {
  const uint8_t high = hex_digit_values[p[0] + 1];
  const uint8_t low = hex_digit_values[p[1] + 1];
  return ((high | low) & kNotDigit) != 0 ? -1 : high << 4 | low;
}

// take_record_run for the form and a count of kData data bytes, or of data bytes when
// kData is 0: the loop of the common counts has its lengths fixed.
template <RecordForm kForm, uint32_t kData>
void take_records(RecordRun* run, uint32_t data) {
  constexpr RecordFormRow form = record_form(kForm);
  constexpr std::size_t kLead = form.mark_length - 1;  // the type digit after an 'S'
  constexpr std::size_t kPrefix = record_prefix(form);
  constexpr unsigned char kMark = static_cast<unsigned char>(form.mark[0]);
  const uint32_t n = kData != 0 ? kData : data;
  const std::size_t bytes = kPrefix + n + 1;  // the head, the data and the checksum
  const std::size_t text = kLead + 2 * bytes;
  const uint8_t count = static_cast<uint8_t>(n + form.count_extra);
  const unsigned char count_high = static_cast<unsigned char>(hex_byte_digits[count][0]);
  const unsigned char count_low = static_cast<unsigned char>(hex_byte_digits[count][1]);
  const uint32_t capacity = memory_image.capacity;
  if (capacity < n) return;
  const uint32_t top = capacity - n;  // the highest start inside the image
  const StreamWindow w = stream_window(current_stream);
  const unsigned char* p = w.data;
  const unsigned char* const end = w.data + w.size;
  uint32_t first = run->first;
  uint32_t last = run->last;
  uint32_t next_address = run->next_address;
  uint32_t records = 0;
  // The record, then LF and the mark or CR LF and the mark.
  while (static_cast<std::size_t>(end - p) >= text + 3) {
    if (kLead != 0 && p[0] != static_cast<unsigned char>(form.mark[1])) break;
    // The count's two digits first: a record of another length is not decoded for
    // nothing, and the decoded count needs no test.
    if (p[kLead] != count_high || p[kLead + 1] != count_low) break;
    uint8_t sum;
    uint64_t head;
    hex_blocks::RecordData record;
    if (!hex_blocks::decode_record(p + kLead, kPrefix, n, &sum, &head, &record)) break;
    if (sum != form.whole_sum) break;
    if (form.type_byte &&
        static_cast<uint8_t>(head >> (8 * (1 + form.address_bytes))) != form.type) {
      break;
    }
    uint32_t address = 0;
    for (std::size_t i = 1; i <= form.address_bytes; ++i) {
      address = address << 8 | static_cast<uint8_t>(head >> (8 * i));
    }
    const uint32_t start = run->offset + address;
    if (start > top) break;
    const unsigned char* after = p + text;
    if (after[0] == '\n' && after[1] == kMark) {
      after += 2;
    } else if (after[0] == '\r' && after[1] == '\n' && after[2] == kMark) {
      after += 3;
    } else {
      break;
    }
    // A record over bytes loaded before ends the run: the steps of one record take it,
    // and the image notes what it changes.
    unsigned char* const out = image_store_run(start, n);
    if (out == nullptr) break;
    hex_blocks::store_record_data(record, n, out);
    if (start < first) first = start;
    if (start + (n - 1) > last) last = start + (n - 1);
    next_address = start + n;
    ++records;
    p = after;
  }
  stream_consume(current_stream, static_cast<std::size_t>(p - w.data));
  run->first = first;
  run->last = last;
  run->next_address = next_address;
  run->records = records;
  run->bytes = records * n;
}

// The loop of the form for the count of data bytes: 16 (objcopy's and most toolchains'
// files) and 32 (srec_cat's and this program's) with their own, any other count the
// general one.
template <RecordForm kForm>
void take_records_of(RecordRun* run, uint32_t data) {
  switch (data) {
    case 16:
      take_records<kForm, 16>(run, data);
      return;
    case 32:
      take_records<kForm, 32>(run, data);
      return;
    default:
      take_records<kForm, 0>(run, data);
      return;
  }
}

}  // namespace

void take_record_run(RecordForm form, RecordRun* run) {
  run->records = 0;
  run->bytes = 0;
  const StreamWindow w = stream_window(current_stream);
  if (!run->data_seen) {
    // No span yet: the first record taken makes it.
    run->first = 0xFFFFFFFF;
    run->last = 0;
  }
  if (form == RecordForm::IntelData) {
    const int count = w.size >= 2 ? digit_pair(w.data) : -1;
    if (count > 0) take_records_of<RecordForm::IntelData>(run, static_cast<uint32_t>(count));
    return;
  }
  if (w.size < 3 || !srecord_data_digit(w.data[0] - static_cast<unsigned>('0'))) return;
  const RecordForm data_form = srecord_data_form(w.data[0] - '0');
  const int count = digit_pair(w.data + 1);
  const int data = count - record_form(data_form).count_extra;
  if (count < 0 || data <= 0) return;
  switch (data_form) {
    case RecordForm::S1:
      take_records_of<RecordForm::S1>(run, static_cast<uint32_t>(data));
      return;
    case RecordForm::S2:
      take_records_of<RecordForm::S2>(run, static_cast<uint32_t>(data));
      return;
    default:
      take_records_of<RecordForm::S3>(run, static_cast<uint32_t>(data));
      return;
  }
}

namespace {

// write_record_run for the form, its mark, address and type fixed.
template <RecordForm kForm>
uint32_t write_records(uint32_t address, uint32_t count, uint32_t base) {
  constexpr RecordFormRow form = record_form(kForm);
  constexpr uint32_t kWhole = 32;
  constexpr std::size_t kPrefix = record_prefix(form);
  constexpr std::size_t kText = form.mark_length + 2 * (kPrefix + kWhole + 1) + 2;
  constexpr uint8_t kCount = static_cast<uint8_t>(kWhole + form.count_extra);
  if ((base + address) % kWhole != 0 || stream_error(current_stream)) return 0;
  // Nothing in the loop sets the error indicator or moves the buffer's end: the count of
  // records is known before the first.
  const StreamWindow w = stream_window(current_stream);
  const uint32_t in_room = static_cast<uint32_t>(w.size / kText);
  uint32_t records = count / kWhole;
  if (in_room < records) records = in_room;
  const unsigned char* in = nullptr;
  // The image's run of the records' bytes, or of as many of them as it holds.
  while (records > 0 && (in = image_read_run(address, records * kWhole)) == nullptr) {
    const uint32_t capacity = memory_image.capacity;
    records = address >= capacity ? 0 : (capacity - address) / kWhole;
  }
  const char* const count_digits = hex_byte_digits[kCount];
  unsigned char* p = w.data;
  for (uint32_t record = 0; record < records; ++record) {
    for (std::size_t i = 0; i < form.mark_length; ++i) {
      p[i] = static_cast<unsigned char>(form.mark[i]);
    }
    p += form.mark_length;
    std::memcpy(p, count_digits, 2);
    p += 2;
    uint8_t sum = kCount;
    const uint32_t field = base + address;
    for (std::size_t i = form.address_bytes; i-- > 0;) {
      const uint8_t b = static_cast<uint8_t>(field >> (8 * i));
      std::memcpy(p, hex_byte_digits[b], 2);
      p += 2;
      sum = static_cast<uint8_t>(sum + b);
    }
    if (form.type_byte) {
      std::memcpy(p, hex_byte_digits[form.type], 2);
      p += 2;
      sum = static_cast<uint8_t>(sum + form.type);
    }
    hex_blocks::encode_bytes(in, p, kWhole, &sum);
    in += kWhole;
    p += 2 * kWhole;
    std::memcpy(p, hex_byte_digits[static_cast<uint8_t>(form.whole_sum - sum)], 2);
    p[2] = '\r';
    p[3] = '\n';
    p += 4;
    address += kWhole;
  }
  stream_consume(current_stream, static_cast<std::size_t>(p - w.data));
  if (records > 0) record_sum = form.whole_sum;
  return records * kWhole;
}

}  // namespace

uint32_t write_record_run(RecordForm form, uint32_t address, uint32_t count, uint32_t base) {
  switch (form) {
    case RecordForm::IntelData:
      return write_records<RecordForm::IntelData>(address, count, base);
    case RecordForm::S1:
      return write_records<RecordForm::S1>(address, count, base);
    case RecordForm::S2:
      return write_records<RecordForm::S2>(address, count, base);
    case RecordForm::S3:
      return write_records<RecordForm::S3>(address, count, base);
    default:
      return 0;  // no data records
  }
}

}  // namespace romweld
