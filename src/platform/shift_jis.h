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

/// The n bytes read as code page 932, in UTF-8, into utf8: 0, or -1 when some byte or
/// pair of bytes has no character there (80, A0, FD-FF, a lead byte without a trail
/// byte that its row maps), and then utf8 is left as it was.
int utf8_from_shift_jis(const char* text, std::size_t n, std::string* utf8);

}  // namespace romweld
