// The start of the process on Windows.
#include <fcntl.h>
#include <io.h>

#include "platform/output_file.h"
#include "platform/process_host.h"
#include "platform/windows_api.h"

namespace romweld {

namespace {

// Ctrl+C, Ctrl+Break or a closed console window: the temporary file goes, then
// the default handler ends the process.
BOOL WINAPI end_by_console_event(DWORD) {
  output_remove_temporary();
  return FALSE;
}

void open_closed_standard_descriptors() {
  // The C runtime gives the lowest free descriptor: each one below 3 fills a closed slot.
  for (;;) {
    int fd = _open("NUL", _O_RDWR | _O_BINARY);
    if (fd < 0) return;
    if (fd > 2) {
      _close(fd);
      return;
    }
  }
}

}  // namespace

void process_prepare_host() {
  open_closed_standard_descriptors();
  SetConsoleCtrlHandler(end_by_console_event, TRUE);
}

}  // namespace romweld
