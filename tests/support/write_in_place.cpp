/*
 * Cuts or creates a file by descriptor, then optionally hands that descriptor to a Stream.
 */
#include "support/write_in_place.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>

#include "platform/text_win32.h"
#else
#include <unistd.h>

#include "platform/interrupted_posix.h"
#endif

#include "platform/file_io.h"

namespace romweld::test {

int file_open_write(const char* name) {
#ifdef _WIN32
  // Without _O_BINARY the runtime could turn each LF written into CR LF.
  int fd =
      ::_wopen(wide_from_name(name).c_str(),
               _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
  int fd = retry_interrupted(
      [&] { return ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
#endif
  return fd < 0 ? -1 : fd;
}

Stream* stream_open_write(const char* name) {
  int handle = file_open_write(name);
  if (handle < 0) return nullptr;
  Stream* s = stream_attach_write(handle);
  // No stream took the handle, so it would leak here; the file stays behind, already cut to length
  // 0.
  if (s == nullptr) file_close(handle);
  return s;
}

}  // namespace romweld::test
