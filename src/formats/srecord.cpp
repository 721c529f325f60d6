#include "formats/srecord.h"

#include "formats/hex_codec.h"
#include "formats/record_forms.h"
#include "formats/record_reader.h"
#include "formats/record_writer.h"
#include "image/memory_image.h"
#include "platform/stream.h"
#include "run/errors.h"
#include "run/file_list.h"

namespace romweld {

SRecordWidth srecord_width = 0;

namespace {

enum class Step { Seek, Header, Data, Checksum };

// The data records of widths 1, 2 and 3.
constexpr RecordForm kWidthForms[4] = {RecordForm::S1, RecordForm::S1, RecordForm::S2,
                                       RecordForm::S3};

constexpr char kMark = record_form(RecordForm::S1).mark[0];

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
        if (seek_mark(kMark)) step = Step::Header;
        break;
      case Step::Header: {
        // The data records whose whole text waits in the buffer are taken in one loop,
        // as long as they have one type and one count and each one's next mark waits
        // there too.
        if (take_records(&r, RecordForm::S1, offset)) break;
        uint8_t type = read_hex_digit();
        if (!srecord_data_digit(type)) {
          step = Step::Seek;  // the rest of the record is passed over untested
          break;
        }
        const RecordFormRow& form = record_form(srecord_data_form(type));
        record_sum = 0;
        length = read_hex_byte() - form.count_extra;
        address = 0;
        for (int i = 0; i < form.address_bytes; ++i) address = address << 8 | read_hex_byte();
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
        if (read_record_sum(&r, record_form(RecordForm::S1).whole_sum) != 0) return -1;
        step = Step::Seek;
        break;
    }
  }
  return r.loaded ? 0 : -1;
}

int check_srecord_range(uint32_t last) {
  // The file holds absolute addresses: the last one is base + last.
  if (srecord_width != 0 &&
      memory_image.base + last > record_address_limit(record_form(kWidthForms[srecord_width]))) {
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
  const RecordForm form = kWidthForms[srecord_width];
  if (write_data_records(form, first, last - first + 1, base) != 0) return -1;
  write_empty_record(record_form(record_form(form).end), 0);
  return 0;
}

}  // namespace romweld
