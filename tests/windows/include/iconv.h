// The iconv interface of the C library, for the Windows build of the tests: converts
// between UTF-8 and the code pages Windows knows (CP932, SHIFT_JIS) with the system's
// own tables. See posix_compat.cpp.
#pragma once

#include <cstddef>

extern "C" {
typedef void* iconv_t;
iconv_t iconv_open(const char* to_code, const char* from_code);
std::size_t iconv(iconv_t cd, char** in, std::size_t* in_left, char** out, std::size_t* out_left);
int iconv_close(iconv_t cd);
}
