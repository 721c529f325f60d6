// The console on POSIX systems: bytes go to standard output as they are, and are read
// in the locale's character set, whatever standard output is (a terminal, a pipe or a
// file).
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/console.h"

namespace romweld {

namespace {

// The locale the user named for characters: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty, as setlocale reads them; nullptr when none is.
const char* named_locale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

// True when a character set's name reads UTF-8 or utf8, in either case.
bool names_utf8(const char* codeset, std::size_t length) {
  return (length == 5 && ascii_begins_ignoring_case(codeset, "UTF-8")) ||
         (length == 4 && ascii_begins_ignoring_case(codeset, "UTF8"));
}

// The character set part of a locale name (language_TERRITORY.CODESET@modifier) reads UTF-8.
bool name_says_utf8(const char* name) {
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return false;
  const char* codeset = dot + 1;
  const char* at = std::strchr(codeset, '@');
  std::size_t length =
      at != nullptr ? static_cast<std::size_t>(at - codeset) : std::strlen(codeset);
  return names_utf8(codeset, length);
}

// The character set of an installed locale, asked of the C library; the program itself
// keeps working in the locale it had. False when the locale is not installed.
bool installed_locale_is_utf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string before = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr && names_utf8(codeset, std::strlen(codeset));
  std::setlocale(LC_CTYPE, before.c_str());
  return utf8;
}

}  // namespace

void console_write(const char* text, std::size_t n) {
  std::fwrite(text, 1, n, stdout);
}

const char* console_name(const char* name) {
  return name;
}

// A name that says UTF-8 decides by itself, installed or not; C, POSIX and no name at
// all are ASCII; any other name (en_US, ja_JP.SJIS) is asked of the C library.
bool console_uses_utf8() {
  const char* name = named_locale();
  if (name == nullptr) return false;
  if (name_says_utf8(name)) return true;
  if (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return false;
  return installed_locale_is_utf8();
}

}  // namespace romweld
