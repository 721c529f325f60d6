// The console on Windows: whether standard output is a console that shows UTF-8.
#include "platform/console.h"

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
bool console_uses_utf8() {
  HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  return GetConsoleOutputCP() == CP_UTF8;
}
}  // namespace romweld
