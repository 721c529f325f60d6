// The console on POSIX systems: bytes go to standard output as they are, and are read
// in the locale's character set, whatever standard output is (a terminal, a pipe or a
// file).
//
// The text waits in a buffer of this module's and goes to descriptor 1 with write(2),
// tried again when a signal interrupts it: the C library's stream would drop what it
// held. Where stdout is no longer descriptor 1 (a capture in memory), it goes through
// the stream.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/interrupted_posix.h"

namespace romweld {

namespace {

char pending[8192];
std::size_t pending_size = 0;
int to_terminal = -1;  // standard output is a terminal (written a line at a time); -1 unknown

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

void console_flush() {
  std::fflush(stdout);
  std::size_t done = 0;
  while (done < pending_size) {
    ssize_t put =
        retry_interrupted([&] { return ::write(1, pending + done, pending_size - done); });
    // A console that nobody reads, or that is closed, loses the text: the run goes on.
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  pending_size = 0;
}

void console_write(const char* text, std::size_t n) {
  if (fileno(stdout) != 1) {
    std::fwrite(text, 1, n, stdout);
    return;
  }
  while (n > 0) {
    if (pending_size == sizeof pending) console_flush();
    std::size_t take = sizeof pending - pending_size < n ? sizeof pending - pending_size : n;
    std::memcpy(pending + pending_size, text, take);
    pending_size += take;
    text += take;
    n -= take;
  }
  if (to_terminal < 0) to_terminal = ::isatty(1) ? 1 : 0;
  if (to_terminal == 1 && pending_size > 0 && pending[pending_size - 1] == '\n') console_flush();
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

TextLanguage console_language() {
  return language_of_locale({std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"),
                             std::getenv("LANGUAGE")});
}

}  // namespace romweld
