#include "formats/intel_hex.h"

#include "formats/hex_codec.h"
#include "formats/record_reader.h"
#include "image/memory_image.h"
#include "platform/stream.h"
#include "run/errors.h"
#include "run/file_list.h"
#include "run/options.h"

namespace romweld {

namespace {

// Record types, by the byte after the address.
enum class RecordType : uint8_t {
  Data = 0x00,            // count data bytes at the record address plus the base
  EndOfFile = 0x01,       // passed over: reading goes on to the end of the file
  SegmentAddress = 0x02,  // count 2: a segment value; the base becomes value * 16
  StartSegment = 0x03,    // passed over
  LinearAddress = 0x04,   // count 2: the upper 16 address bits; the base becomes value << 16
  StartLinear = 0x05,     // passed over
};

constexpr uint8_t type_byte(RecordType type) {
  return static_cast<uint8_t>(type);
}

enum class Step { Seek, Header, Data, Base, Checksum };

constexpr uint32_t kHexLimit = 0xFFFFF;  // the highest address segment records reach

// Data records: count, a 16-bit address, type 00, data; the bytes sum to 0.
constexpr DataRecordForm kDataForm = {{':', ':'}, 1, 2, 0, true, 0};

// True when the text after a ':' is a data record with data whose whole text, checksum
// included, waits in the buffer, and its count, address and type are digits: decodes them
// into head without taking them.
inline bool whole_data_record(uint8_t* head) {
  return peek_hex_bytes(0, head, 4) && head[3] == type_byte(RecordType::Data) && head[0] != 0 &&
         buffered(2 * (std::size_t{head[0]} + 5));
}

// A data record of 32 bytes: the count, address, type, data and checksum bytes.
constexpr std::size_t kWholeRecordBytes = 4 + 32 + 1;

// True when the text after a ':' is a data record of 32 bytes whose whole text waits in
// the buffer and is all digits: decodes its bytes into record and their sum into *sum,
// without taking them.
inline bool whole_record_of_32(uint8_t* record, uint8_t* sum) {
  return buffered(2 * kWholeRecordBytes) &&
         decode_record_digits(current_stream->pos, kWholeRecordBytes, record, sum) &&
         record[0] == 32 && record[3] == type_byte(RecordType::Data);
}

}  // namespace

int load_intel_hex() {
  RecordReader r;
  Step step = Step::Seek;
  uint8_t count = 0;
  RecordType type = RecordType::Data;
  uint16_t address = 0;
  uint32_t base = 0;
  // Where the file's address 0 lies in the image.
  const uint32_t offset = image_address_of(list_entry.load_offset);
  while (take_step(&r)) {
    switch (step) {
      case Step::Seek:
        if (seek_mark(':')) {
          record_sum = 0;
          step = Step::Header;
        }
        break;
      case Step::Header: {
        // A data record whose whole text waits in the buffer is taken in one step, and so
        // is each one after it while its mark waits there too.
        bool taken = false;
        RecordRun run = {true, 2, 0, 0, 0, 0, 0};
        for (;;) {
          run.offset = offset + base;
          if (take_record_run(&r, &run)) {
            taken = true;
            step = Step::Header;
          }
          uint8_t record[kRecordDigitsRoom];
          uint8_t total;
          uint8_t head[4];  // count, address, type
          if (whole_record_of_32(record, &total)) {
            // Nearly every record: 32 data bytes, decoded with its head and checksum.
            current_stream->pos += 2 * kWholeRecordBytes;
            address = static_cast<uint16_t>(record[1] << 8 | record[2]);
            if (read_decoded_record(&r, offset + address + base, record + 4, total, 0) != 0) {
              return -1;
            }
          } else if (whole_data_record(head)) {
            take_hex_bytes(0, head, 4);
            address = static_cast<uint16_t>(head[1] << 8 | head[2]);
            if (read_whole_record(&r, offset + address + base, head[0], 0) != 0) {
              return -1;
            }
          } else {
            break;
          }
          taken = true;
          step = Step::Seek;
          if (hex_digit_error || !next_buffered_mark(':')) break;
          record_sum = 0;
          step = Step::Header;
        }
        if (taken) break;
        count = read_hex_byte();
        uint8_t high = read_hex_byte();
        uint8_t low = read_hex_byte();
        address = static_cast<uint16_t>(high << 8 | low);
        type = static_cast<RecordType>(read_hex_byte());
        if (type == RecordType::Data) {
          step = Step::Data;
        } else if (type == RecordType::SegmentAddress || type == RecordType::LinearAddress) {
          step = Step::Base;
        } else {
          step = Step::Seek;  // the rest of the record is passed over untested
        }
        break;
      }
      case Step::Data:
        if (count != 0 && read_record_data(&r, offset + address + base, count) != 0) {
          return -1;
        }
        step = Step::Checksum;
        break;
      case Step::Base: {
        if (count != 2) {
          report_error_at(ErrorCode::HexDataErr, r.current_address);
          return -1;
        }
        uint8_t high = read_hex_byte();
        uint8_t low = read_hex_byte();
        uint32_t value = static_cast<uint32_t>(high << 8 | low);
        base = type == RecordType::SegmentAddress ? value << 4 : value << 16;
        step = Step::Checksum;
        break;
      }
      case Step::Checksum:
        if (read_record_sum(&r, 0) != 0) return -1;
        step = Step::Seek;
        break;
    }
  }
  return r.loaded ? 0 : -1;
}

int check_intel_hex_range(uint32_t last) {
  // Under a base the records carry linear addresses, which reach every address of it.
  if (!run_options.base_given && last > kHexLimit) {
    report_error_at(ErrorCode::HexAddressArea, last);
    return -1;
  }
  return 0;
}

int save_intel_hex(uint32_t first, uint32_t last) {
  if (check_intel_hex_range(last) != 0) return -1;
  // Under a base the addresses in the file are absolute: base + image address, with
  // their upper 16 bits in extended linear address records. Else segment records.
  const bool linear = run_options.base_given;
  const uint32_t base = linear ? memory_image.base : 0;
  uint32_t remaining = last - first + 1;
  uint32_t address = first;
  const bool extended = base + last > 0xFFFF;  // the checks of the base keep it below 4 GiB
  uint32_t written_upper = 0x10000;            // none: differs from every upper half
  while (remaining > 0) {
    if (stream_error(current_stream)) return -1;
    const uint32_t absolute = base + address;
    const uint32_t upper = absolute >> 16;
    if (extended && upper != written_upper) {
      const uint16_t value = static_cast<uint16_t>(linear ? upper : upper * 0x1000);
      const RecordType type = linear ? RecordType::LinearAddress : RecordType::SegmentAddress;
      const uint8_t head[kRecordHeadRoom] = {0x02,
                                             0x00,
                                             0x00,
                                             type_byte(type),
                                             static_cast<uint8_t>(value >> 8),
                                             static_cast<uint8_t>(value)};
      write_record(":", 1, head, 6, 0, 0, 0);
      written_upper = upper;
    }
    // The data records up to the end of the 64 KiB block, which none of them crosses.
    const uint32_t to_block_end = 0x10000 - (absolute & 0xFFFF);
    const uint32_t n = remaining < to_block_end ? remaining : to_block_end;
    if (write_data_records(kDataForm, address, n, base) != 0) return -1;
    address += n;
    remaining -= n;
  }
  stream_write(current_stream, ":00000001FF\r\n", 13);
  return 0;
}

}  // namespace romweld
