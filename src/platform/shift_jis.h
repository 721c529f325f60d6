// Shift_JIS as code page 932 (WINDOWS-31J) reads it. The same on every host.
#pragma once

namespace romweld {

/// True for a byte that begins a double-byte character (81-9F, E0-FC): the byte after
/// it is part of the same character, whatever its value.
inline bool is_shift_jis_lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace romweld
