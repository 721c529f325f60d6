#include "platform/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/test_support.h"

namespace romweld {
namespace {

struct LineCase {
  std::size_t length;  // of the formatted line, its line feed included
  const char* why;
};

// console_printf formats into a buffer of its own and takes a larger one for a longer
// line: every length either side of that edge comes out whole, and nothing past it.
TEST(ConsolePrintf, LinesOfAnyLengthComeOutWhole) {
  const LineCase cases[] = {
      {16, "a short line"},
      {1023, "the longest line the first buffer holds with its terminator"},
      {1024, "one byte too long for it"},
      {1025, "two bytes too long"},
      {1500, "a long list name"},
      {9000, "longer than the console's own buffer of 8 KiB"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes: " + c.why);
    // A name that makes the line as long, its bytes in turn so that a piece out of place
    // shows: "Load : ABC...(42)\n".
    std::string name;
    while (name.size() + 12 < c.length) name += static_cast<char>('A' + name.size() % 26);
    const std::string want = "Load : " + name + "(42)\n";
    ASSERT_EQ(want.size(), c.length);
    std::string got =
        test::capture_stdout([&] { console_printf("Load : %s(%d)\n", name.c_str(), 42); });
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want)
        << "the line differs from byte "
        << std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
  }
}

}  // namespace
}  // namespace romweld
