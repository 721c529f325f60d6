// The console: standard output, and nothing else. Writing the bytes and how they are
// read (their encoding) differ per system.
#pragma once

#include <cstddef>
#include <string>

#include "text/locale.h"

namespace romweld {

/// Writes a zero-terminated text to standard output as it is.
void console_puts(const char* text);
/// Writes formatted text to standard output as printf does.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes n bytes to standard output: as they are on POSIX systems; on Windows as they
/// are to a file or a pipe, and read as UTF-8 and written as wide characters to a
/// console. While a capture is on, they go to it instead.
void console_write(const char* text, std::size_t n);

/// For tests: everything written from now on is appended to *into instead of going to
/// standard output (what was held back goes there first); nullptr ends the capture.
void console_capture(std::string* into);
/// Writes out what console_write holds back (standard output is written in large pieces,
/// or a line at a time to a terminal). The exit action calls it; so must anything that
/// moves standard output elsewhere while the program runs.
void console_flush();
/// True when what the program writes is read in UTF-8: on POSIX systems when the
/// locale's character set is UTF-8, whatever standard output is; on Windows when
/// standard output is a console (written in wide characters).
bool console_uses_utf8();

/// The language the user reads the program's own texts in: on POSIX systems as the
/// locale variables ask (see language_of_locale), on Windows the user's interface
/// language.
TextLanguage console_language();

/// A file name as the console shows it, valid until the next call: its own bytes on
/// POSIX systems. On Windows a name is read as UTF-8 when it is valid UTF-8, else in
/// the ANSI code page; it is shown in UTF-8 to a console and in the ANSI code page to
/// a file or a pipe ('?' for a character the code page lacks).
const char* console_name(const char* name);

}  // namespace romweld
