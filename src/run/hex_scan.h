// Hexadecimal values of the command line and the file list.
#pragma once

#include <cstdint>

namespace romweld {

/// Reads a hexadecimal value as "%lx" does: leading white space, an optional sign (a
/// minus negates in two's complement), an optional 0x or 0X, then digits of either case
/// up to the first other character, accumulated in 32 bits (the last eight digits
/// count). Returns true and sets value when at least one digit was read; otherwise
/// returns false and leaves value as it was.
bool scan_hex(const char* text, uint32_t* value);

}  // namespace romweld
