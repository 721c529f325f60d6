#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace romweld {

void console_write(const char* text, std::size_t n) {
  std::fwrite(text, 1, n, stdout);
}

void console_puts(const char* text) {
  console_write(text, std::strlen(text));
}

void console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

}  // namespace romweld

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

namespace romweld {
// A Windows console shows bytes in its output code page, which reads UTF-8 when it is
// 65001 ("chcp 65001"). A pipe or a file is no console.
bool console_is_utf8_terminal() {
  HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  return GetConsoleOutputCP() == CP_UTF8;
}
}  // namespace romweld
#else
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <string>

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
#endif
