// Failures of the file underneath the stream that a run from the command line cannot
// bring about for an S-record file: a device that takes no more bytes part-way through
// a save.
#include "formats/srecord.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/hex_codec.h"
#include "platform/stream.h"
#include "support/test_support.h"
#include "support/write_in_place.h"

namespace romweld {
namespace {

class SRecordFileFailures : public test::FreshImage<0x00> {};

// /dev/full opens, and fails only when the stream's buffer is first written out, some
// 64 KB of text (about 830 records) into the save. For each width the writer must stop
// at the next record and leave the report to its caller: had it gone on to the last
// address, the bytes above the image would have brought the out-of-memory notice, and
// the terminator would have been written after the failure.
TEST_F(SRecordFileFailures, SaveStopsWhenTheDeviceIsFull) {
#ifdef __linux__
  const std::pair<SRecordWidth, uint32_t> cases[] = {
      {1, 0xFFFF}, {2, 0xFFFFFF}, {3, 0x3FFFFFF}, {0, 0xFFFFFF}};
  for (const auto& [width, last] : cases) {
    SCOPED_TRACE(static_cast<int>(width));
    srecord_width = width;
    current_stream = test::stream_open_write("/dev/full");
    ASSERT_NE(current_stream, nullptr);
    int result = 0;
    std::string console =
        test::capture_stdout([&, last = last] { result = save_srecord(0, last); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(console, "");
    EXPECT_TRUE(stream_error(current_stream));
    EXPECT_NE(stream_close(current_stream), 0);
    current_stream = nullptr;
  }
#else
  GTEST_SKIP() << "needs /dev/full";
#endif
}

}  // namespace
}  // namespace romweld
