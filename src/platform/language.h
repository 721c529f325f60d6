// The language of the program's own texts (the help, the bad-command-line message and
// the memory messages): Japanese as they are written, or English. Read from the user's
// settings: on POSIX systems the locale variables, on Windows the user's interface
// language. These are the pure parts; console_language (console.h) feeds them.
#pragma once

#include <cstdint>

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
};

/// The language the locale variables ask for. The messages locale is the first of
/// LC_ALL, LC_MESSAGES and LANG that is set and not empty. Unset, C or POSIX (with any
/// character set, C.UTF-8 too) mean English, and LANGUAGE is then not read; otherwise
/// LANGUAGE's first non-empty entry, where it has one, decides in its place. A name
/// decides by its language part (before '_', '.' or '@'): "ja" keeps the written texts,
/// any other (C and POSIX among them) means English, installed or not.
TextLanguage language_of_locale(const LocaleVariables& variables);

/// The language a Windows language identifier (LANGID) asks for: Japanese when its
/// primary language is Japanese, else English.
TextLanguage language_of_windows_id(uint16_t language_id);

}  // namespace romweld
