// The console on POSIX systems: bytes go to standard output as they are, and are read
// in the locale's character set, whatever standard output is (a terminal, a pipe or a
// file).
//
// The text waits in a buffer of this module's and goes to descriptor 1 with write(2),
// tried again when a signal interrupts it: the C library's stream would drop what it
// held.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/interrupted_posix.h"
#include "text/locale.h"

namespace romweld {

namespace {

char pending[8192];
std::size_t pending_size = 0;
int to_terminal = -1;  // standard output is a terminal (written a line at a time); -1 unknown

// The character set of an installed locale, asked of the C library; the program itself
// keeps working in the locale it had. False when the locale is not installed.
bool installed_locale_is_utf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string before = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr && codeset_is_utf8(codeset);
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

void host_console_write(const char* text, std::size_t n) {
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

bool console_uses_utf8() {
  LocaleVariables variables = {};
  variables.lc_all = std::getenv("LC_ALL");
  variables.lc_ctype = std::getenv("LC_CTYPE");
  variables.lang = std::getenv("LANG");
  switch (charset_of_locale(variables)) {
    case LocaleCharset::Utf8:
      return true;
    case LocaleCharset::Ascii:
      return false;
    case LocaleCharset::AskLibrary:
      return installed_locale_is_utf8();
  }
  return false;
}

TextLanguage console_language() {
  return language_of_locale({std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"),
                             std::getenv("LANGUAGE")});
}

}  // namespace romweld
