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
  while (take_step(&r)) {
    switch (step) {
      case Step::Seek:
        if (seek_mark('S')) step = Step::Header;
        break;
      case Step::Header: {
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
        if (length > 0 && read_record_data(&r, list_entry.load_offset + address,
                                           static_cast<uint32_t>(length)) != 0) {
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
  if (srecord_width != 0 && last > width_forms[srecord_width].limit) {
    // A width too narrow for the range would repeat addresses; refuse it.
    report_error_at(ErrorCode::HexAddressArea, last);
    return -1;
  }
  return 0;
}

int save_srecord(uint32_t first, uint32_t last) {
  if (check_srecord_range(last) != 0) return -1;
  if (srecord_width == 0) srecord_width = last <= 0xFFFF ? 1 : last <= 0xFFFFFF ? 2 : 3;
  const WidthForm& form = width_forms[srecord_width];
  uint32_t remaining = last - first + 1;
  uint32_t address = first;
  while (remaining > 0) {
    if (stream_error(current_stream)) return -1;
    uint32_t n = record_length(address, remaining);
    stream_putc(current_stream, 'S');
    stream_putc(current_stream, '0' + type_digit(form.data_type));
    record_sum = 0;
    write_srecord_count_address(static_cast<uint8_t>(n), address, form.address_bytes);
    write_hex_from_image(address, n);
    write_record_end(static_cast<uint8_t>(0xFF - record_sum));
    address += n;
    remaining -= n;
  }
  stream_putc(current_stream, 'S');
  stream_putc(current_stream, '0' + type_digit(form.end_type));
  record_sum = 0;
  write_srecord_count_address(0, 0, form.address_bytes);
  write_record_end(static_cast<uint8_t>(0xFF - record_sum));
  return 0;
}

}  // namespace romweld
