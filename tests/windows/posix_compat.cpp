// POSIX services for the Windows build of the tests, on the Windows API: mkdtemp, and
// iconv between UTF-8 and the Windows code pages. Only what the tests use: iconv takes
// the whole input in one call and keeps no shift state.
#include "posix_compat.h"

#include <direct.h>
#include <fcntl.h>
#include <iconv.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The tests compare what the program writes with LF line ends, as on other hosts, also
// where a death test hands its standard output to a file. This test binary therefore
// opens its standard streams and every file in binary mode, so that the C runtime
// turns no LF into CR LF underneath the tests. The program itself keeps the text-mode
// console of Windows, which tests/same_output.sh checks.
const bool binary_files = [] {
  _fmode = _O_BINARY;
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  return true;
}();

}  // namespace

extern "C" char* mkdtemp(char* pattern) {
  std::size_t n = std::strlen(pattern);
  if (n < 6 || std::strcmp(pattern + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static uint32_t x =
      static_cast<uint32_t>(GetTickCount()) ^ static_cast<uint32_t>(GetCurrentProcessId());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (std::size_t i = n - 6; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      pattern[i] = kLetters[(x >> 16) % (sizeof kLetters - 1)];
    }
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

namespace {

struct Converter {
  unsigned from;  // code page of the input
  unsigned to;    // code page of the output
};

bool code_page(const char* name, unsigned* page) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "UTF-8" || upper == "UTF8") {
    *page = CP_UTF8;
  } else if (upper == "CP932" || upper == "SHIFT_JIS" || upper == "SJIS" ||
             upper == "WINDOWS-31J") {
    *page = 932;
  } else {
    return false;
  }
  return true;
}

}  // namespace

extern "C" iconv_t iconv_open(const char* to_code, const char* from_code) {
  unsigned from = 0;
  unsigned to = 0;
  if (!code_page(from_code, &from) || !code_page(to_code, &to)) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  return new Converter{from, to};
}

extern "C" int iconv_close(iconv_t cd) {
  delete static_cast<Converter*>(cd);
  return 0;
}

extern "C" std::size_t iconv(iconv_t cd, char** in, std::size_t* in_left, char** out,
                             std::size_t* out_left) {
  if (in == nullptr || *in == nullptr || *in_left == 0) return 0;
  const Converter& c = *static_cast<Converter*>(cd);
  int in_n = static_cast<int>(*in_left);
  int wide_n = MultiByteToWideChar(c.from, MB_ERR_INVALID_CHARS, *in, in_n, nullptr, 0);
  if (wide_n <= 0) {
    errno = EILSEQ;
    return static_cast<std::size_t>(-1);
  }
  std::wstring wide(static_cast<std::size_t>(wide_n), L'\0');
  MultiByteToWideChar(c.from, MB_ERR_INVALID_CHARS, *in, in_n, wide.data(), wide_n);
  // A character without a form in the target page is an error, as in iconv, and not
  // the page's default character.
  BOOL lossy = FALSE;
  BOOL* lossy_p = c.to == CP_UTF8 ? nullptr : &lossy;
  DWORD flags = c.to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int out_n = WideCharToMultiByte(c.to, flags, wide.data(), wide_n, nullptr, 0, nullptr, lossy_p);
  if (out_n <= 0 || lossy) {
    errno = EILSEQ;
    return static_cast<std::size_t>(-1);
  }
  if (static_cast<std::size_t>(out_n) > *out_left) {
    errno = E2BIG;
    return static_cast<std::size_t>(-1);
  }
  WideCharToMultiByte(c.to, flags, wide.data(), wide_n, *out, out_n, nullptr, nullptr);
  *in += *in_left;
  *in_left = 0;
  *out += out_n;
  *out_left -= static_cast<std::size_t>(out_n);
  return 0;
}
