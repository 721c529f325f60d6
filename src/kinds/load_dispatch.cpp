#include "kinds/load_dispatch.h"

#include <cstring>
#include <string>

#include "formats/binary.h"
#include "formats/hex_codec.h"
#include "formats/intel_hex.h"
#include "formats/srecord.h"
#include "image/address_span.h"
#include "image/memory_image.h"
#include "kinds/file_kinds.h"
#include "kinds/file_search.h"
#include "platform/console.h"
#include "platform/stream.h"
#include "run/errors.h"
#include "run/file_list.h"

namespace romweld {

namespace {

int read_with(FileKind kind) {
  switch (kind) {
    case FileKind::Binary:
      return load_binary();
    case FileKind::IntelHex:
      return load_intel_hex();
    case FileKind::SRecord:
      return load_srecord();
  }
  return -1;
}

// A file loaded as binary by its extension alone whose first bytes, as it stored them,
// begin as records of a text form.
void warn_of_record_text() {
  if (list_entry.kind_given || list_entry.kind != FileKind::Binary) return;
  const uint32_t length = file_span.bytes < 11 ? file_span.bytes : 11;
  // A look at the bytes, no access of the load's: the notice stays as it stands.
  const unsigned char* first = image_read_run(file_span.first, length, RunAccess::Bulk);
  if (first == nullptr) return;
  switch (kind_of_text(first, length)) {
    case FileKind::Binary:
      return;
    case FileKind::IntelHex:
      report_warning(WarningCode::LooksIntelHex);
      return;
    case FileKind::SRecord:
      report_warning(WarningCode::LooksSRecords);
      return;
  }
}

}  // namespace

int load_file() {
  PathParts parts;
  split_path(list_entry.file_name, &parts);
  file_span.bytes = 0;
  hex_digit_error = false;
  image_overwrites = Overwrites{false, 0, 0};
  if (!list_entry.kind_given) list_entry.kind = lookup_extension(parts.extension).kind;

  console_printf("Load : %s (%s) offset:%lX\n", console_name(list_entry.file_name),
                 kind_names[static_cast<int>(list_entry.kind)],
                 static_cast<unsigned long>(list_entry.load_offset));

  // The list names files in any case and with either separator; a name too long for
  // the host's name buffers is refused before any search.
  std::string found;
  Stream* stream = nullptr;
  if (std::strlen(list_entry.file_name) < kNameSize &&
      find_listed_file(list_entry.written_name, &found) == 0) {
    stream = stream_open_read(found.c_str());
  }
  if (stream == nullptr) {
    report_error(ErrorCode::NoFile);
    return -1;
  }
  current_stream = stream;
  int result = read_with(list_entry.kind);
  stream_close(stream);
  current_stream = nullptr;

  if (result == 0) {
    console_printf("%06lX-%06lX (%ld bytes)\n",
                   static_cast<unsigned long>(shown_address(file_span.first)),
                   static_cast<unsigned long>(shown_address(file_span.last)),
                   static_cast<long>(static_cast<int32_t>(file_span.bytes)));
    warn_of_record_text();
    if (image_overwrites.found) {
      report_warning_at(WarningCode::Overwrites, image_overwrites.first, image_overwrites.last);
    }
  }
  return result;
}

}  // namespace romweld
