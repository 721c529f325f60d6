/*
 * Sends all text through console_write, which alone chooses between the capture string and the
 * host's output.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/console_host.h"

namespace romweld {

namespace {

// Borrowed, not owned: the string must outlive the capture.
std::string* captured = nullptr;

}  // namespace

void console_write(const char* text, std::size_t n) {
  if (captured != nullptr) {
    captured->append(text, n);
    return;
  }
  host_console_write(text, n);
}

void console_capture(std::string* into) {
  console_flush();
  captured = into;
}

void console_puts(const char* text) {
  console_write(text, std::strlen(text));
}

void console_printf(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so formatting again needs this copy.
  va_copy(again, args);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // n excludes the terminating zero: 1023 bytes still fit, 1024 need the vector of 1025. A
  // negative n writes nothing.
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof line) {
    console_write(line, static_cast<std::size_t>(n));
  } else if (n >= 0) {
    std::vector<char> longer(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(longer.data(), longer.size(), format, again);
    console_write(longer.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
}

}  // namespace romweld
