#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace romweld {

void console_write(const char* text, std::size_t n) { std::fwrite(text, 1, n, stdout); }

void console_puts(const char* text) { console_write(text, std::strlen(text)); }

void console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

}  // namespace romweld

#if defined(_WIN32)
namespace romweld {
bool console_is_utf8_terminal() { return false; }
}  // namespace romweld
#else
#include <langinfo.h>
#include <unistd.h>

#include <clocale>

namespace romweld {
bool console_is_utf8_terminal() {
  if (!isatty(1)) return false;
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 ||
                                     std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}
}  // namespace romweld
#endif
