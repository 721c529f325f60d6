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
