// Telling UTF-8 from the other encodings a name may come in (Shift_JIS, a Windows code
// page): the same test on every host.
#pragma once

#include <cstddef>

namespace romweld {

/// True when the n bytes are well-formed UTF-8: no stray or missing continuation
/// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(const char* text, std::size_t n);

}  // namespace romweld
