#include "kinds/file_kinds.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/shift_jis.h"
#include "platform/utf8.h"

namespace romweld {

const ExtensionRow extension_table[] = {
    {".HEX", FileKind::IntelHex, 0}, {".S", FileKind::SRecord, 0},   {".SR", FileKind::SRecord, 0},
    {".S68", FileKind::SRecord, 0},  {".S19", FileKind::SRecord, 1}, {".S28", FileKind::SRecord, 2},
    {".S37", FileKind::SRecord, 3},  {".MOT", FileKind::SRecord, 0}, {"", FileKind::Binary, 0},
};

// The position of a word is the number of its FileKind, so the order must follow the enum;
// kind_names is indexed the same way.
const char* const kind_keyword_table[] = {"BIN", "HEX", "MOT", ""};

const char* const kind_names[] = {"Binary data", "HEX data", "S record data"};

namespace {

// Cuts silently to 255 bytes, which can split a two-byte character.
void copy_part(char* to, const char* from, std::size_t n) {
  if (n > kPathPartSize - 1) n = kPathPartSize - 1;
  std::memcpy(to, from, n);
  to[n] = 0;
}

}  // namespace

void split_path(const char* name, PathParts* parts) {
  std::size_t length = std::strlen(name);
  std::size_t start = 0;
  parts->drive[0] = 0;
  if (length >= 2 && name[1] == ':') {
    parts->drive[0] = name[0];
    parts->drive[1] = ':';
    parts->drive[2] = 0;
    start = 2;
  }
  // In UTF-8 no byte of a character beyond ASCII is a '.', '/' or '\', so a name
  // that is valid UTF-8 is scanned byte by byte; any other name is read as Shift_JIS.
  bool utf8 = is_utf8(name, length);
  std::size_t after_separator = start;
  std::size_t last_dot = length;  // none
  for (std::size_t i = start; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!utf8 && is_shift_jis_lead(c)) {
      if (i + 1 >= length) break;  // a lead byte at the very end ends the scan
      ++i;                         // the trail byte is part of the same character
      continue;
    }
    if (c == '/' || c == '\\') after_separator = i + 1;
    if (c == '.') last_dot = i;
  }
  copy_part(parts->directory, name + start, after_separator - start);
  if (last_dot != length && last_dot >= after_separator) {
    copy_part(parts->base, name + after_separator, last_dot - after_separator);
    copy_part(parts->extension, name + last_dot, length - last_dot);
  } else {
    copy_part(parts->base, name + after_separator, length - after_separator);
    parts->extension[0] = 0;
  }
}

const ExtensionRow& lookup_extension(const char* extension) {
  const ExtensionRow* row = extension_table;
  while (row->extension[0] != 0 && !ascii_equal_ignoring_case(row->extension, extension)) ++row;
  return *row;
}

int lookup_kind_word(const char* word) {
  for (int i = 0; kind_keyword_table[i][0] != 0; ++i) {
    if (ascii_equal_ignoring_case(kind_keyword_table[i], word)) return i;
  }
  return -1;
}

namespace {

// True when the n bytes are all hexadecimal digits, of either case.
bool all_hex_digits(const unsigned char* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const unsigned char c = bytes[i];
    const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!digit) return false;
  }
  return true;
}

}  // namespace

FileKind kind_of_text(const unsigned char* bytes, uint32_t length) {
  // The mark, the count, the address and the type of an Intel HEX record; the mark, the
  // type, the count and a 24-bit address's first three bytes of an S-record.
  if (length >= 11 && bytes[0] == ':' && all_hex_digits(bytes + 1, 10)) return FileKind::IntelHex;
  if (length >= 10 && bytes[0] == 'S' && bytes[1] >= '0' && bytes[1] <= '9' &&
      all_hex_digits(bytes + 2, 8)) {
    return FileKind::SRecord;
  }
  return FileKind::Binary;
}

}  // namespace romweld
