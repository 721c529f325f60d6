#include "run/hex_scan.h"

namespace romweld {

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

bool scan_hex(const char* text, uint32_t* value) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // "0x" is a prefix only when a digit follows it; otherwise the 0 is the value.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) >= 0) p += 2;
  if (digit_value(*p) < 0) return false;
  uint32_t v = 0;
  for (int d; (d = digit_value(*p)) >= 0; ++p) v = v << 4 | static_cast<uint32_t>(d);
  *value = negative ? 0u - v : v;
  return true;
}

}  // namespace romweld
