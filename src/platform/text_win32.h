// Names and texts between the program's bytes and the wide characters of Windows. The
// program keeps names as bytes: UTF-8 when they come from the command line, and as the
// file list gives them when they come from there (UTF-8, or the ANSI code page, such
// as Shift_JIS on a Japanese Windows). Used by the Windows sources of src/platform/.
#pragma once

#include <cstddef>
#include <string>

namespace romweld {

/// UTF-8 bytes as wide characters (a malformed sequence becomes U+FFFD).
std::wstring wide_from_utf8(const char* text, std::size_t n);
/// Wide characters as UTF-8 (a lone surrogate becomes U+FFFD).
std::string utf8_from_wide(const wchar_t* text, std::size_t n);

/// UTF-8 bytes as the wide text a console is given: a line feed becomes CR LF, as the C
/// runtime's text streams write it.
std::wstring console_wide_from_utf8(const char* text, std::size_t n);

/// A name as wide characters: read as UTF-8 when it is valid UTF-8, else in the ANSI
/// code page.
std::wstring wide_from_name(const char* name);
/// A name in UTF-8, read as wide_from_name reads it.
std::string utf8_from_name(const char* name);
/// A name in the ANSI code page, read as wide_from_name reads it; a character that the
/// code page lacks becomes '?'. A name that is not UTF-8 is kept as it is.
std::string ansi_from_name(const char* name);

}  // namespace romweld
