// The start of the process on POSIX hosts.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "platform/ending_signals_posix.h"
#include "platform/interrupted_posix.h"
#include "platform/output_file.h"
#include "platform/process_host.h"

namespace romweld {

namespace {

// Ends the process with the signal that came, after removing the temporary
// file's name. The handler was reset to the default action when it was called and the signal
// is not held back, so raising it again ends the process as the signal would have.
void end_by_signal(int signal_number) {
  output_remove_temporary();
  ::raise(signal_number);
}

// Something harmless to hold a closed standard descriptor: the null device, or where
// there is none (a chroot or a container without /dev) the root folder, read-only, on
// which every read and write fails.
int open_harmless() {
  int fd = retry_interrupted([] { return ::open("/dev/null", O_RDWR | O_NOCTTY); });
  if (fd < 0) fd = retry_interrupted([] { return ::open("/", O_RDONLY | O_DIRECTORY); });
  return fd;
}

void open_closed_standard_descriptors() {
  // open gives the lowest free descriptor: each one below 3 fills a closed slot, and the
  // first one above shows that none is left (it is closed again).
  for (;;) {
    int fd = open_harmless();
    if (fd < 0) return;
    if (fd > 2) {
      ::close(fd);
      return;
    }
  }
}

}  // namespace

void process_prepare_host() {
  open_closed_standard_descriptors();
  // A console whose reader has gone and a file that reaches the size limit make writes
  // fail: the console's failures are ignored, the output's are reported.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  for (int signal_number : kEndingSignals) {
    struct sigaction before;
    if (::sigaction(signal_number, nullptr, &before) != 0) continue;
    if (before.sa_handler == SIG_IGN) continue;  // as the parent left it, e.g. under nohup
    struct sigaction action = {};
    action.sa_handler = end_by_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace romweld
