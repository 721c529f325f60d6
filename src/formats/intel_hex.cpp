#include "formats/intel_hex.h"

#include "formats/hex_codec.h"
#include "formats/record_forms.h"
#include "formats/record_reader.h"
#include "formats/record_writer.h"
#include "image/memory_image.h"
#include "platform/stream.h"
#include "run/errors.h"
#include "run/file_list.h"
#include "run/options.h"

namespace romweld {

namespace {

enum class Step { Seek, Header, Data, Base, Checksum };

constexpr uint32_t kHexLimit = 0xFFFFF;  // the highest address segment records reach

constexpr const RecordFormRow& kData = record_form(RecordForm::IntelData);
constexpr const RecordFormRow& kSegment = record_form(RecordForm::IntelSegment);
constexpr const RecordFormRow& kLinear = record_form(RecordForm::IntelLinear);

}  // namespace

int load_intel_hex() {
  RecordReader r;
  Step step = Step::Seek;
  uint8_t count = 0;
  uint8_t type = kData.type;
  uint16_t address = 0;
  uint32_t base = 0;
  // Where the file's address 0 lies in the image.
  const uint32_t offset = image_address_of(list_entry.load_offset);
  while (take_step(&r)) {
    switch (step) {
      case Step::Seek:
        if (seek_mark(kData.mark[0])) {
          record_sum = 0;
          step = Step::Header;
        }
        break;
      case Step::Header: {
        // The data records whose whole text waits in the buffer are taken in one loop,
        // as long as they have one count and each one's next mark waits there too.
        if (take_records(&r, RecordForm::IntelData, offset + base)) break;
        count = read_hex_byte();
        uint8_t high = read_hex_byte();
        uint8_t low = read_hex_byte();
        address = static_cast<uint16_t>(high << 8 | low);
        type = read_hex_byte();
        if (type == kData.type) {
          step = Step::Data;
        } else if (type == kSegment.type || type == kLinear.type) {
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
        base = value << (type == kSegment.type ? kSegment.base_shift : kLinear.base_shift);
        step = Step::Checksum;
        break;
      }
      case Step::Checksum:
        if (read_record_sum(&r, kData.whole_sum) != 0) return -1;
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
  const RecordFormRow& extension = linear ? kLinear : kSegment;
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
      // The record's value moved by its shift gives the upper 16 bits' place.
      const uint16_t value = static_cast<uint16_t>(upper << (16 - extension.base_shift));
      uint8_t head[kRecordHeadRoom];
      put_record_head(extension, 2, 0, head);
      head[4] = static_cast<uint8_t>(value >> 8);
      head[5] = static_cast<uint8_t>(value);
      write_record(extension, head, 6, 0, 0);
      written_upper = upper;
    }
    // The data records up to the end of the 64 KiB block, which none of them crosses.
    const uint32_t to_block_end = 0x10000 - (absolute & 0xFFFF);
    const uint32_t n = remaining < to_block_end ? remaining : to_block_end;
    if (write_data_records(RecordForm::IntelData, address, n, base) != 0) return -1;
    address += n;
    remaining -= n;
  }
  write_empty_record(record_form(kData.end), 0);
  return 0;
}

}  // namespace romweld
