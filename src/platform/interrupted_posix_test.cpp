#include "platform/interrupted_posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace romweld {
namespace {

// A call that fails with EINTR a number of times and then gives its last answer, which
// may itself be a failure with another errno.
struct Answer {
  const char* what;
  int interruptions;
  bool fails;        // the last answer is a failure (-1 or nullptr)
  int last_errno;    // errno with the last answer
  int calls_wanted;  // every interruption is tried again, nothing else is
};

TEST(RetryInterrupted, TriesAgainOnlyAfterAnInterruption) {
  const Answer answers[] = {
      {"an answer at once", 0, false, 0, 1},
      {"after three interruptions", 3, false, 0, 4},
      {"a failure of another kind is the answer", 2, true, EIO, 3},
      {"nullptr with errno 0 (the end of a folder) is the answer", 1, true, 0, 2},
  };
  static int target = 7;
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.what);
    for (bool pointer : {false, true}) {
      SCOPED_TRACE(pointer ? "a call that gives a pointer" : "a call that gives a number");
      int calls = 0;
      auto call_once = [&](auto failure, auto success) {
        ++calls;
        errno = calls <= a.interruptions ? EINTR : a.last_errno;
        return calls <= a.interruptions || a.fails ? failure : success;
      };
      if (pointer) {
        int* got =
            retry_interrupted([&] { return call_once(static_cast<int*>(nullptr), &target); });
        EXPECT_EQ(got, a.fails ? nullptr : &target);
      } else {
        long got = retry_interrupted([&] { return call_once(-1L, 42L); });
        EXPECT_EQ(got, a.fails ? -1L : 42L);
      }
      EXPECT_EQ(calls, a.calls_wanted);
      if (a.fails) {
        EXPECT_EQ(errno, a.last_errno) << "errno is the last call's";
      }
    }
  }
}

}  // namespace
}  // namespace romweld
