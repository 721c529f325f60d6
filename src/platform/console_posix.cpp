// The console on POSIX systems: whether the output is read in UTF-8.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace romweld {
// setlocale(LC_CTYPE, "") takes the locale from LC_ALL, else LC_CTYPE, else LANG (an
// empty value counting as unset); nl_langinfo then names its character set. The
// program itself keeps working in the locale it had.
bool console_is_utf8_terminal() {
  if (!isatty(1)) return false;
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string before = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr &&
              (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, before.c_str());
  return utf8;
}
}  // namespace romweld
