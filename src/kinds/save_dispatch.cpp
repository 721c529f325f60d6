#include "kinds/save_dispatch.h"

#include <cstdint>

#include "formats/binary.h"
#include "formats/hex_codec.h"
#include "formats/intel_hex.h"
#include "formats/srecord.h"
#include "image/address_span.h"
#include "image/memory_image.h"
#include "kinds/file_kinds.h"
#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/stream.h"
#include "run/errors.h"
#include "run/options.h"

namespace romweld {

namespace {

int write_with(FileKind kind, uint32_t first, uint32_t last) {
  switch (kind) {
    case FileKind::Binary:
      return save_binary(first, last);
    case FileKind::IntelHex:
      return save_intel_hex(first, last);
    case FileKind::SRecord:
      return save_srecord(first, last);
  }
  return -1;
}

// A range that the output form cannot address is refused, with the writer's line.
int check_range(FileKind kind, uint32_t last) {
  switch (kind) {
    case FileKind::Binary:
      return 0;
    case FileKind::IntelHex:
      return check_intel_hex_range(last);
    case FileKind::SRecord:
      return check_srecord_range(last);
  }
  return -1;
}

}  // namespace

int save_image() {
  uint32_t first = overall_span.first;
  uint32_t last = overall_span.last;
  uint32_t total = overall_span.bytes;
  if (run_options.save_size_given) {
    first = 0;
    last = run_options.save_size - 1;
    total = run_options.save_size;
  }
  if (total == 0) {
    report_error(ErrorCode::NoData);
    return -1;
  }

  PathParts parts;
  split_path(output_name, &parts);
  const ExtensionRow& row = lookup_extension(parts.extension);
  srecord_width = row.width;

  // /A that cuts loaded data off: from the size on up to the highest address loaded.
  if (run_options.save_size_given && overall_valid && overall_span.last >= run_options.save_size) {
    report_warning_at(WarningCode::BeyondSaved, run_options.save_size, overall_span.last);
  }

  uint32_t count = last - first + 1;
  console_printf("Save : %s (%s)  %06lX-%06lX (%ld bytes)\n", console_name(output_name),
                 kind_names[static_cast<int>(row.kind)],
                 static_cast<unsigned long>(shown_address(first)),
                 static_cast<unsigned long>(shown_address(last)),
                 static_cast<long>(static_cast<int32_t>(count)));

  // The output is made first: when it cannot be, "Err:File write err." is all the save
  // writes. Until output_begin no output is changed, so that a range the form cannot
  // address, refused with the writer's own line, leaves every output as it was.
  int handle = output_open(output_name);
  if (handle < 0) {
    report_error(ErrorCode::FileWriteErr);
    return -1;
  }
  Stream* stream = nullptr;
  if (check_range(row.kind, last) != 0 || output_begin() != 0 ||
      (stream = stream_attach_write(handle)) == nullptr) {
    output_discard();
    report_error(ErrorCode::FileWriteErr);
    return -1;
  }
  current_stream = stream;
  int result = write_with(row.kind, first, last);
  // A failure that shows only when the last bytes reach the file counts as well.
  if (stream_detach(stream) != 0) result = -1;
  current_stream = nullptr;
  if (result == 0) {
    result = output_commit();
  } else {
    output_discard();
  }

  if (result != 0) {
    report_error(ErrorCode::FileWriteErr);
    return -1;
  }
  return 0;
}

}  // namespace romweld
