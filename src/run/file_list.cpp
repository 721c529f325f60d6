#include "run/file_list.h"

#include <cstring>

#include "kinds/file_search.h"
#include "kinds/load_dispatch.h"
#include "platform/ascii.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "run/errors.h"
#include "run/exit_codes.h"
#include "run/hex_scan.h"

namespace romweld {

ListEntry list_entry = {};

namespace {

Stream* list_stream = nullptr;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

bool parse_list_line(char* line) {
  list_entry.load_offset = 0;
  list_entry.kind = FileKind::Binary;
  list_entry.kind_given = false;

  int taken = 0;
  char* p = line;
  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == 0 || *p == ';') break;
    char* token = p;
    while (*p != 0 && !is_blank(*p)) ++p;
    bool last = *p == 0;
    *p = 0;
    ++taken;
    if (taken == 1) {
      std::size_t length = std::strlen(token);
      for (std::size_t i = 0; i < length; ++i) {
        char c = token[i];
        list_entry.file_name[i] = ascii_upper(c);
      }
      list_entry.file_name[length] = 0;
      std::memcpy(list_entry.written_name, token, length + 1);
    } else if (taken == 2) {
      scan_hex(token, &list_entry.load_offset);
    } else if (taken == 3) {
      int kind = lookup_kind_word(token);
      if (kind >= 0) {
        list_entry.kind = static_cast<FileKind>(kind);
        list_entry.kind_given = true;
      }
    }
    if (last) break;
    ++p;
  }
  return taken > 0;
}

int process_file_list() {
  forget_folders();  // every run sees the disk as it is at its start
  list_stream = stream_open_text(list_name);
  if (list_stream == nullptr) {
    report_error(ErrorCode::NoFile);
    return -1;
  }
  // Windows PowerShell 5's ">" and Notepad's "Unicode" write UTF-16 with a byte-order
  // mark: such a list is made UTF-8 as a whole, and one that is no UTF-16 is not read
  // at all, so that no file of it is loaded.
  if (stream_take_utf16(list_stream) < 0) {
    report_error(ErrorCode::FileReadErr);
    process_exit(exit_status(ExitCode::LoadFailed));
  }
  // A list saved by a Windows editor may begin with the UTF-8 byte-order mark.
  stream_skip_start(list_stream, "\xEF\xBB\xBF", 3);
  char line[kListLineSize];
  while (stream_gets(line, kListLineSize, list_stream) != nullptr) {
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = 0;
    if (!parse_list_line(line)) continue;
    if (load_file() != 0) process_exit(exit_status(ExitCode::LoadFailed));
  }
  // The lines end where the list does or where reading it failed: a list read only in
  // part must not be saved as if it were whole.
  if (stream_error(list_stream)) {
    report_error(ErrorCode::FileReadErr);
    process_exit(exit_status(ExitCode::LoadFailed));
  }
  stream_close(list_stream);
  list_stream = nullptr;
  return 0;
}

}  // namespace romweld
