// System calls on POSIX hosts, tried again when a signal interrupts them (EINTR). Every
// call of the platform layer that may be interrupted goes through here; close does not,
// since Linux has closed the descriptor even when close reports EINTR. Two loops are
// written by hand, each saying why beside it: readdir's (a null result is its failure)
// and the signal handler's unlink (it keeps errno).
#pragma once

#include <cerrno>

namespace romweld {

/// Runs the call until it gives anything but a failure with errno EINTR; its result.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace romweld
