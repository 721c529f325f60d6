// System calls on POSIX hosts, tried again when a signal interrupts them (EINTR). Every
// call of the platform layer that may be interrupted goes through here; close does not,
// since Linux has closed the descriptor even when close reports EINTR. One loop is
// written by hand, saying why beside it: the signal handler's unlink (it keeps errno).
#pragma once

#include <cerrno>
#include <type_traits>

namespace romweld {

/// Runs the call until it gives anything but a failure with errno EINTR; its result. A
/// call that gives a number fails with a negative one, a call that gives a pointer (such
/// as opendir or readdir) with nullptr. A call whose nullptr may also mean success (readdir
/// at the end of a folder) sets errno to 0 itself, before the call.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    auto result = call();
    bool failed;
    if constexpr (std::is_pointer_v<decltype(result)>) {
      failed = result == nullptr;
    } else {
      failed = result < 0;
    }
    if (!(failed && errno == EINTR)) return result;
  }
}

}  // namespace romweld
