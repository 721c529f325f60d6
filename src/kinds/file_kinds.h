// File kinds: the forms of data file, their display names, the extensions and kind
// words that select them, and the division of a file name into its parts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/srecord.h"

namespace romweld {

enum class FileKind : uint8_t {
  Binary = 0,    // raw bytes, one per image address
  IntelHex = 1,  // Intel HEX records
  SRecord = 2,   // Motorola S-records
};

struct ExtensionRow {
  const char* extension;  // with its dot, upper case; empty in the final row
  FileKind kind;
  SRecordWidth width;
};

extern const ExtensionRow extension_table[];    // ends with a row whose extension is empty
extern const char* const kind_keyword_table[];  // "BIN", "HEX", "MOT", then ""
extern const char* const kind_names[];          // "Binary data", "HEX data", "S record data"

constexpr std::size_t kPathPartSize = 256;  // 255 characters and a zero byte

struct PathParts {
  char drive[3];
  char directory[kPathPartSize];
  char base[kPathPartSize];
  char extension[kPathPartSize];
};

/// Divides a file name into drive, directory, base name and extension; never fails.
void split_path(const char* name, PathParts* parts);
/// The row of extension_table for an extension; the final row when none matches.
const ExtensionRow& lookup_extension(const char* extension);
/// The kind a file-list kind word names; -1 when it names none.
int lookup_kind_word(const char* word);
/// The record form that the first bytes of a file (length of them) begin as: IntelHex for
/// ':' and 10 hexadecimal digits, SRecord for 'S', a digit and 8 hexadecimal digits,
/// digits of either case; Binary for anything else.
FileKind kind_of_text(const unsigned char* bytes, uint32_t length);

}  // namespace romweld
