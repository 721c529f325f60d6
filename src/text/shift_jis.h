// Shift_JIS as code page 932 (WINDOWS-31J) reads it: the bytes that begin a double-byte
// character, and the conversion of a name to UTF-8. The same on every host.
#pragma once

#include <cstddef>
#include <string>

namespace romweld {

/// True for a byte that begins a double-byte character (81-9F, E0-FC): the byte after
/// it is part of the same character, whatever its value.
inline bool is_shift_jis_lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

/// How a file name's bytes make characters, for code that looks for '.', '/' or '\' in
/// it: true when the name is read as Shift_JIS, where a lead byte and the byte after it
/// are one character; false for a name that is valid UTF-8, which is read byte by byte
/// (no byte of a UTF-8 character beyond ASCII is an ASCII byte).
bool name_is_shift_jis(const char* name, std::size_t n);

/// The index of the character after the one that starts at name[i] (i < n): i + 2 for a
/// Shift_JIS lead byte with a byte after it, else i + 1.
inline std::size_t next_name_character(const char* name, std::size_t n, std::size_t i,
                                       bool shift_jis) {
  bool pair = shift_jis && is_shift_jis_lead(static_cast<unsigned char>(name[i])) && i + 1 < n;
  return i + (pair ? 2 : 1);
}

/// The n bytes read as code page 932, in UTF-8, into utf8: 0, or -1 when some byte or
/// pair of bytes has no character there (80, A0, FD-FF, a lead byte without a trail
/// byte that its row maps), and then utf8 is left as it was.
int utf8_from_shift_jis(const char* text, std::size_t n, std::string* utf8);

}  // namespace romweld
