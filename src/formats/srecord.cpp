#include "formats/srecord.h"

#include "formats/hex_codec.h"
#include "formats/record_reader.h"
#include "image/memory_image.h"
#include "platform/stream.h"
#include "run/errors.h"
#include "run/file_list.h"

namespace romweld {

namespace {

// Type digits after the 'S': 1, 2 and 3 are data records with 2, 3 and 4 address
// bytes; every other type (0 header, 5 count, 7 to 9 terminators) is passed over.
enum class Step { Seek, Header, Data, Checksum };

// The highest address each width can write: widths 1, 2 and 3.
constexpr uint32_t width_limit[4] = {0, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

}  // namespace

int load_srecord() {
  RecordReader r = {0, false, false};
  Step step = Step::Seek;
  int length = 0;
  uint32_t address = 0;
  for (;;) {
    switch (test_before_step(&r)) {
      case StepTest::Go:
        break;
      case StepTest::Loaded:
        return 0;
      case StepTest::Failed:
        return -1;
    }
    switch (step) {
      case Step::Seek:
        if (seek_mark('S')) step = Step::Header;
        break;
      case Step::Header: {
        uint8_t type = read_hex_digit();
        if (type < 1 || type > 3) {
          step = Step::Seek;  // the rest of the record is passed over untested
          break;
        }
        record_sum = 0;
        length = read_hex_byte() - type - 2;
        address = 0;
        for (int i = 0; i <= type; ++i) address = address << 8 | read_hex_byte();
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
        read_hex_byte();
        if (check_record_sum(&r, record_sum == 0xFF) != 0) return -1;
        step = Step::Seek;
        break;
    }
  }
}

int save_srecord(uint32_t first, uint32_t last) {
  if (srecord_width == 0) {
    srecord_width = last <= 0xFFFF ? 1 : last <= 0xFFFFFF ? 2 : 3;
  } else if (last > width_limit[srecord_width]) {
    // A width too narrow for the range would repeat addresses; refuse it.
    report_error_at(ErrorCode::HexAddressArea, last);
    return -1;
  }
  uint32_t remaining = last - first + 1;
  uint32_t address = first;
  while (remaining > 0) {
    if (stream_error(current_stream)) return -1;
    uint32_t n = record_length(address, remaining);
    stream_putc(current_stream, 'S');
    stream_putc(current_stream, '0' + srecord_width);
    record_sum = 0;
    write_srecord_count_address(static_cast<uint8_t>(n), address);
    write_hex_from_image(address, n);
    write_record_end(static_cast<uint8_t>(0xFF - record_sum));
    address += n;
    remaining -= n;
  }
  stream_putc(current_stream, 'S');
  stream_putc(current_stream, '0' + 10 - srecord_width);
  record_sum = 0;
  write_srecord_count_address(0, 0);
  write_record_end(static_cast<uint8_t>(0xFF - record_sum));
  return 0;
}

}  // namespace romweld
