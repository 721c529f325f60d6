#include "platform/text_win32.h"

#include <climits>
#include <cstring>

#include "platform/windows_api.h"

namespace romweld {

namespace {

bool is_ascii(const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

std::wstring wide_from(UINT code_page, const char* text, std::size_t n) {
  if (n == 0 || n > INT_MAX) return std::wstring();
  int count = MultiByteToWideChar(code_page, 0, text, static_cast<int>(n), nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(code_page, 0, text, static_cast<int>(n), wide.data(), count);
  return wide;
}

}  // namespace

bool is_utf8(const char* text, std::size_t n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t more;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (n - i <= more) return false;
    if (p[i + 1] < low || p[i + 1] > high) return false;
    for (std::size_t k = 2; k <= more; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += more + 1;
  }
  return true;
}

std::wstring wide_from_utf8(const char* text, std::size_t n) {
  return wide_from(CP_UTF8, text, n);
}

std::string utf8_from_wide(const wchar_t* text, std::size_t n) {
  if (n == 0 || n > INT_MAX) return std::string();
  int count =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  if (count <= 0) return std::string();
  std::string bytes(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), bytes.data(), count, nullptr, nullptr);
  return bytes;
}

std::wstring console_wide_from_utf8(const char* text, std::size_t n) {
  std::wstring wide = wide_from_utf8(text, n);
  std::wstring lines;
  lines.reserve(wide.size() + 8);
  for (wchar_t c : wide) {
    if (c == L'\n') lines += L'\r';  // line ends as the C runtime's text streams write them
    lines += c;
  }
  return lines;
}

std::wstring wide_from_name(const char* name) {
  std::size_t n = std::strlen(name);
  return wide_from(is_utf8(name, n) ? CP_UTF8 : CP_ACP, name, n);
}

std::string utf8_from_name(const char* name) {
  std::size_t n = std::strlen(name);
  if (is_utf8(name, n)) return std::string(name, n);
  std::wstring wide = wide_from(CP_ACP, name, n);
  return utf8_from_wide(wide.data(), wide.size());
}

std::string ansi_from_name(const char* name) {
  std::size_t n = std::strlen(name);
  if (is_ascii(name, n) || !is_utf8(name, n) || GetACP() == CP_UTF8) return std::string(name, n);
  std::wstring wide = wide_from_utf8(name, n);
  if (wide.empty() || wide.size() > INT_MAX) return std::string();
  int size = static_cast<int>(wide.size());
  // No best fit: a character the code page lacks shows as '?', not as a look-alike.
  int count = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, "?",
                                  nullptr);
  if (count <= 0) return std::string();
  std::string bytes(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), count, "?",
                      nullptr);
  return bytes;
}

}  // namespace romweld
