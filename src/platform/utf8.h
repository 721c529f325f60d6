// Telling UTF-8 from the other encodings a name may come in (Shift_JIS, a Windows code
// page), and UTF-16 text made UTF-8: the same on every host.
#pragma once

#include <cstddef>
#include <string>

namespace romweld {

/// True when the n bytes are well-formed UTF-8: no stray or missing continuation
/// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(const char* text, std::size_t n);

/// Converts n bytes of UTF-16, little-endian or big-endian, to UTF-8 in *out. -1 when
/// n is odd or a surrogate stands without its pair (out then holds nothing of use).
int utf8_from_utf16(const unsigned char* bytes, std::size_t n, bool big_endian, std::string* out);

}  // namespace romweld
