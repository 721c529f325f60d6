// The console: standard output, and nothing else. Writing is shared; how the output
// is read (its encoding) is per system, in console_posix.cpp and console_win32.cpp.
#pragma once

#include <cstddef>

namespace romweld {

/// Writes n bytes to standard output as they are.
void console_write(const char* text, std::size_t n);
/// Writes a zero-terminated text to standard output as it is.
void console_puts(const char* text);
/// Writes formatted text to standard output as printf does.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace romweld

namespace romweld {

/// True when what the program writes is read in UTF-8: on POSIX systems when the
/// locale's character set is UTF-8, whatever standard output is; on Windows when
/// standard output is a console whose output code page is UTF-8.
bool console_uses_utf8();

}  // namespace romweld
