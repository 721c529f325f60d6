// Failures of the file underneath the stream, which a run from the command line cannot
// bring about for an Intel HEX file: a device that takes no more bytes part-way through
// a save, and a file whose reading fails.
#include "formats/intel_hex.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/hex_codec.h"
#include "image/address_span.h"
#include "platform/stream.h"
#include "run/file_list.h"
#include "support/test_support.h"
#include "support/write_in_place.h"

namespace romweld {
namespace {

class IntelHexFileFailures : public test::FreshImage<0x00> {};

// /dev/full opens, and fails only when the stream's buffer is first written out, some
// 64 KB of text (about 850 records) into the save. The writer must stop at the next
// record and leave the report to its caller: had it gone on to the last address, the
// bytes above the image would have brought the out-of-memory notice.
TEST_F(IntelHexFileFailures, SaveStopsWhenTheDeviceIsFull) {
#ifdef __linux__
  current_stream = test::stream_open_write("/dev/full");
  ASSERT_NE(current_stream, nullptr);
  int result = 0;
  std::string console = test::capture_stdout([&] { result = save_intel_hex(0, 0xFFFFF); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(console, "");
  EXPECT_TRUE(stream_error(current_stream));
#else
  GTEST_SKIP() << "needs /dev/full";
#endif
}

// Reading /proc/self/mem at its start fails with an I/O error: the load ends with
// "File read err." at address 0, not with the end of the file's "No data.".
TEST_F(IntelHexFileFailures, ReadErrorEndsTheLoad) {
#ifdef __linux__
  current_stream = stream_open_read("/proc/self/mem");
  ASSERT_NE(current_stream, nullptr);
  list_entry.load_offset = 0;
  int result = 0;
  std::string console = test::capture_stdout([&] { result = load_intel_hex(); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(console, "Err:File read err. (000000)\n");
  EXPECT_EQ(file_span.bytes, 0u);
#else
  GTEST_SKIP() << "needs /proc/self/mem";
#endif
}

}  // namespace
}  // namespace romweld
