#include "formats/srecord.h"

#include "formats/hex_codec.h"
#include "formats/record_reader.h"
#include "image/memory_image.h"
#include "platform/stream.h"
#include "run/errors.h"
#include "run/file_list.h"

namespace romweld {

SRecordWidth srecord_width = 0;

namespace {

// Record types, by the digit after the 'S'. Only the data records are read; every
// other type is passed over untested.
enum class RecordType : uint8_t {
  Header = 0,  // passed over
  Data16 = 1,  // data at a 2-byte address
  Data24 = 2,  // data at a 3-byte address
  Data32 = 3,  // data at a 4-byte address
  Count = 5,   // passed over
  End32 = 7,   // terminators: written after the data of each width, passed over
  End24 = 8,
  End16 = 9,
};

constexpr uint8_t type_digit(RecordType type) {
  return static_cast<uint8_t>(type);
}

enum class Step { Seek, Header, Data, Checksum };

// True when the text after an 'S' is an S1, S2 or S3 record with data whose whole text,
// checksum included, waits in the buffer, and the first five bytes after the type digit
// (the count, the address and what follows it) are digits: decodes those five into head
// without taking them, and gives the number of address bytes. Five bytes for every type
// keep the decoding free of a count; an S1 record with one data byte has just five.
inline bool whole_data_record(uint8_t* head, std::size_t* address_bytes) {
  if (!buffered(1)) return false;
  const unsigned type_char = current_stream->pos[0];
  if (type_char < '1' || type_char > '3') return false;
  *address_bytes = type_char - '1' + 2;
  return peek_hex_bytes(1, head, 5) && head[0] > *address_bytes + 1 &&
         buffered(1 + 2 * (std::size_t{head[0]} + 1));
}

// True when the text after an 'S' is an S1, S2 or S3 record of 32 data bytes whose whole
// text waits in the buffer and is all digits after the type: decodes its bytes (the count,
// the address, the data and the checksum) into record and their sum into *sum, without
// taking them, and gives the number of address bytes.
inline bool whole_record_of_32(uint8_t* record, uint8_t* sum, std::size_t* address_bytes) {
  if (!buffered(1)) return false;
  const unsigned type_char = current_stream->pos[0];
  if (type_char < '1' || type_char > '3') return false;
  *address_bytes = type_char - '1' + 2;
  const std::size_t bytes = *address_bytes + 34;  // count, address, 32 data bytes, checksum
  return buffered(1 + 2 * bytes) &&
         decode_record_digits(current_stream->pos + 1, bytes, record, sum) &&
         record[0] == *address_bytes + 33;
}

// What each width writes: widths 1, 2 and 3.
struct WidthForm {
  RecordType data_type;
  RecordType end_type;
  uint8_t address_bytes;
  uint32_t limit;  // the highest address the width can write
};
constexpr WidthForm width_forms[4] = {
    {RecordType::Header, RecordType::Header, 0, 0},
    {RecordType::Data16, RecordType::End16, 2, 0xFFFF},
    {RecordType::Data24, RecordType::End24, 3, 0xFFFFFF},
    {RecordType::Data32, RecordType::End32, 4, 0xFFFFFFFF},
};

}  // namespace

int load_srecord() {
  RecordReader r;
  Step step = Step::Seek;
  int length = 0;
  uint32_t address = 0;
  // Where the file's address 0 lies in the image.
  const uint32_t offset = image_address_of(list_entry.load_offset);
  while (take_step(&r)) {
    switch (step) {
      case Step::Seek:
        if (seek_mark('S')) step = Step::Header;
        break;
      case Step::Header: {
        // A data record whose whole text waits in the buffer is taken in one step, and so
        // is each one after it while its mark waits there too.
        bool taken = false;
        RecordRun run = {false, 0, 0, 0, 0, 0, 0};
        for (;;) {
          if (buffered(1) && current_stream->pos[0] >= '1' && current_stream->pos[0] <= '3') {
            run.address_bytes = static_cast<uint8_t>(current_stream->pos[0] - '1' + 2);
            run.offset = offset;
            if (take_record_run(&r, &run)) {
              taken = true;
              step = Step::Header;
            }
          }
          uint8_t record[kRecordDigitsRoom];
          uint8_t total;
          std::size_t record_address_bytes;
          uint8_t head[5];  // count, address
          std::size_t head_address_bytes;
          if (whole_record_of_32(record, &total, &record_address_bytes)) {
            // Nearly every record: 32 data bytes, decoded with its head and checksum.
            address = 0;
            for (std::size_t i = 1; i <= record_address_bytes; ++i) {
              address = address << 8 | record[i];
            }
            current_stream->pos += 1 + 2 * (record_address_bytes + 34);
            if (read_decoded_record(&r, offset + address, record + 1 + record_address_bytes, total,
                                    0xFF) != 0) {
              return -1;
            }
          } else if (whole_data_record(head, &head_address_bytes)) {
            // The count and the address: two, three or four bytes, high byte first.
            uint8_t sum = static_cast<uint8_t>(head[0] + head[1] + head[2]);
            address = static_cast<uint32_t>(head[1] << 8 | head[2]);
            if (head_address_bytes >= 3) {
              sum = static_cast<uint8_t>(sum + head[3]);
              address = address << 8 | head[3];
            }
            if (head_address_bytes == 4) {
              sum = static_cast<uint8_t>(sum + head[4]);
              address = address << 8 | head[4];
            }
            record_sum = sum;
            current_stream->pos += 1 + 2 * (1 + head_address_bytes);
            const uint32_t n = static_cast<uint32_t>(head[0] - head_address_bytes - 1);
            if (read_whole_record(&r, offset + address, n, 0xFF) != 0) return -1;
          } else {
            break;
          }
          taken = true;
          step = Step::Seek;
          if (hex_digit_error || !next_buffered_mark('S')) break;
          step = Step::Header;
        }
        if (taken) break;
        uint8_t type = read_hex_digit();
        if (type < type_digit(RecordType::Data16) || type > type_digit(RecordType::Data32)) {
          step = Step::Seek;  // the rest of the record is passed over untested
          break;
        }
        const int address_bytes = type - type_digit(RecordType::Data16) + 2;
        record_sum = 0;
        length = read_hex_byte() - address_bytes - 1;
        address = 0;
        for (int i = 0; i < address_bytes; ++i) address = address << 8 | read_hex_byte();
        step = Step::Data;
        break;
      }
      case Step::Data:
        if (length > 0 &&
            read_record_data(&r, offset + address, static_cast<uint32_t>(length)) != 0) {
          return -1;
        }
        step = Step::Checksum;
        break;
      case Step::Checksum:
        if (read_record_sum(&r, 0xFF) != 0) return -1;
        step = Step::Seek;
        break;
    }
  }
  return r.loaded ? 0 : -1;
}

int check_srecord_range(uint32_t last) {
  // The file holds absolute addresses: the last one is base + last.
  if (srecord_width != 0 && memory_image.base + last > width_forms[srecord_width].limit) {
    // A width too narrow for the range would repeat addresses; refuse it.
    report_error_at(ErrorCode::HexAddressArea, last);
    return -1;
  }
  return 0;
}

int save_srecord(uint32_t first, uint32_t last) {
  if (check_srecord_range(last) != 0) return -1;
  const uint32_t base = memory_image.base;
  const uint32_t top = base + last;  // the checks of the base keep it below 4 GiB
  if (srecord_width == 0) srecord_width = top <= 0xFFFF ? 1 : top <= 0xFFFFFF ? 2 : 3;
  const WidthForm& form = width_forms[srecord_width];
  // Data records: the count of the address, data and checksum bytes, the address, the
  // data; the bytes sum to 0xFF.
  const DataRecordForm data_form = {{'S', static_cast<char>('0' + type_digit(form.data_type))},
                                    2,
                                    form.address_bytes,
                                    static_cast<uint8_t>(form.address_bytes + 1),
                                    false,
                                    0xFF};
  if (write_data_records(data_form, first, last - first + 1, base) != 0) return -1;
  uint8_t head[kRecordHeadRoom] = {};
  const char end_mark[2] = {'S', static_cast<char>('0' + type_digit(form.end_type))};
  // The end record counts its address and checksum bytes.
  put_record_head(static_cast<uint8_t>(form.address_bytes + 1), 0, form.address_bytes, head);
  write_record(end_mark, 2, head, 1 + form.address_bytes, 0, 0, 0xFF);
  return 0;
}

}  // namespace romweld
