#include "platform/text_win32.h"

#include <climits>
#include <cstring>

#include "platform/windows_api.h"
#include "text/utf8.h"

namespace romweld {

namespace {

bool is_ascii(const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

std::wstring wide_from(UINT code_page, const char* text, std::size_t n) {
  // The Windows call takes its length as an int and fails on 0. Passing a length also means that
  // no terminating zero is needed or counted.
  if (n == 0 || n > INT_MAX) return std::wstring();
  int count = MultiByteToWideChar(code_page, 0, text, static_cast<int>(n), nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(code_page, 0, text, static_cast<int>(n), wide.data(), count);
  return wide;
}

}  // namespace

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
  // Leaves room for eight added carriage returns before the string has to grow.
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
  // These names are returned byte for byte: plain ASCII, bytes already taken as ANSI, and UTF-8
  // where that is itself the ANSI code page.
  if (is_ascii(name, n) || !is_utf8(name, n) || GetACP() == CP_UTF8) return std::string(name, n);
  // Goes through UTF-16, as Windows has no direct step between code pages: under 1252, C3 A9
  // becomes U+00E9 and then the single byte E9.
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
