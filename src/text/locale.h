// The user's locale as the program reads it: the language of the program's own texts
// (the help, the bad-command-line message and the memory messages), Japanese as they
// are written or English, and whether a locale's character set is UTF-8. Read from the
// user's settings: on POSIX systems the locale variables, on Windows the user's
// interface language. These are the pure parts; the console (console.h) feeds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace romweld {

enum class TextLanguage {
  Japanese,  // the texts as written, in Shift_JIS or UTF-8
  English,
};

/// The locale variables a run sees; nullptr stands for one that is not set.
struct LocaleVariables {
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  const char* language;  // gettext's list of languages, "de:fr"
  const char* lc_ctype = nullptr;
};

/// The parts of a locale name, language_TERRITORY.CODESET@modifier, each empty where
/// the name has none.
struct LocaleName {
  std::string_view language;  // up to the first '_', '.' or '@'
  std::string_view locale;    // language_TERRITORY: up to the first '.' or '@'
  std::string_view codeset;   // after the first '.', up to the '@' after it
};

/// Splits the first n bytes of a locale name (or of a LANGUAGE entry) into its parts.
LocaleName split_locale_name(const char* name, std::size_t n);

/// The first of LC_ALL, then category (LC_MESSAGES or LC_CTYPE), then LANG that is set
/// and not empty, as setlocale reads them; nullptr when none is.
const char* locale_of_category(const char* lc_all, const char* category, const char* lang);

/// The language the locale variables ask for. The messages locale is the first of
/// LC_ALL, LC_MESSAGES and LANG that is set and not empty. Unset, C or POSIX (with any
/// character set, C.UTF-8 too) mean English, and LANGUAGE is then not read; otherwise
/// LANGUAGE's first non-empty entry, where it has one, decides in its place. A name
/// decides by its language part (before '_', '.' or '@'): "ja" keeps the written texts,
/// any other (C and POSIX among them) means English, installed or not.
TextLanguage language_of_locale(const LocaleVariables& variables);

/// What the locale variables say of the character set the console is read in.
enum class LocaleCharset {
  Utf8,        // the character locale's name says UTF-8 (or utf8, in either case)
  Ascii,       // no character locale is named, or it is exactly C or POSIX
  AskLibrary,  // any other name (en_US, ja_JP.SJIS): the C library knows its set
};

/// The character set of the character locale, the first of LC_ALL, LC_CTYPE and LANG
/// that is set and not empty. A name that says UTF-8 decides by itself, installed or not.
LocaleCharset charset_of_locale(const LocaleVariables& variables);

/// True when a character set's name reads UTF-8 or utf8, in either case.
bool codeset_is_utf8(std::string_view codeset);

/// The language a Windows language identifier (LANGID) asks for: Japanese when its
/// primary language is Japanese, else English.
TextLanguage language_of_windows_id(uint16_t language_id);

}  // namespace romweld
