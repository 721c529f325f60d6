#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "support/write_in_place.h"

namespace romweld {
namespace {

using test::TempDir;

// 7 is odd, so each full run of 256 bytes holds every value once; i / 256 shifts the next run by
// one (byte 0 is 0, byte 256 is 1), so a misplaced block shows.
std::string every_byte_value(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

TEST(FileIo, BytesPassUnchangedBothWays) {
  TempDir dir;
  std::string name = dir.file("data.bin");
  // Every byte value, CR, LF and Ctrl-Z among them, over more than one 64 KiB piece.
  std::string bytes = every_byte_value(70000) + "\r\n\x1a\n\r";

  int out = test::file_open_write(name.c_str());
  ASSERT_GE(out, 0);
  EXPECT_EQ(file_write(out, bytes.data(), bytes.size()), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(file_length(out), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(file_close(out), 0);
  EXPECT_EQ(test::hex_dump(test::read_file(name)), test::hex_dump(bytes));

  int in = file_open_read(name.c_str());
  ASSERT_GE(in, 0);
  EXPECT_EQ(file_length(in), static_cast<int64_t>(bytes.size()));
  std::string back(bytes.size() + 10, '\0');
  std::size_t got = 0;
  for (;;) {
    int64_t n = file_read(in, back.data() + got, back.size() - got);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  back.resize(got);
  EXPECT_TRUE(back == bytes) << "read back " << got << " bytes of " << bytes.size();
  EXPECT_EQ(file_close(in), 0);
}

TEST(FileIo, WritingCutsAnExistingFileToLengthZero) {
  TempDir dir;
  std::string name = dir.file("old.bin");
  test::write_file(name, std::string(5000, 'x'));
  int out = test::file_open_write(name.c_str());
  ASSERT_GE(out, 0);
  EXPECT_EQ(file_length(out), 0);
  EXPECT_EQ(file_write(out, "ab", 2), 2);
  EXPECT_EQ(file_close(out), 0);
  EXPECT_EQ(test::read_file(name), "ab");
}

TEST(FileIo, OpeningFailsForFoldersAndMissingFiles) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_EQ(file_open_read(dir.file("folder").c_str()), -1);
  EXPECT_EQ(file_open_read(dir.file("missing.bin").c_str()), -1);
  EXPECT_EQ(test::file_open_write(dir.file("missing/out.bin").c_str()), -1);
  EXPECT_EQ(test::file_open_write(dir.file("folder").c_str()), -1);
}

TEST(FileIo, OnlyRegularFilesOpenAsDataFiles) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  test::write_file(dir.file("data.bin"), "1");
  EXPECT_TRUE(file_is_regular(dir.file("data.bin").c_str()));
  EXPECT_FALSE(file_is_regular(dir.file("folder").c_str()));
  EXPECT_FALSE(file_is_regular(dir.file("missing.bin").c_str()));
  EXPECT_EQ(file_open_regular(dir.file("folder").c_str()), -1);
  EXPECT_EQ(file_open_regular(dir.file("missing.bin").c_str()), -1);
  int in = file_open_regular(dir.file("data.bin").c_str());
  ASSERT_GE(in, 0);
  char byte = 0;
  EXPECT_EQ(file_read(in, &byte, 1), 1);
  EXPECT_EQ(byte, '1');
  EXPECT_EQ(file_close(in), 0);
  // Only hosts that have this device can show the difference: file_open_regular refuses it, while
  // file_open_read turns away folders alone.
  if (std::filesystem::exists("/dev/null")) {
    EXPECT_FALSE(file_is_regular("/dev/null"));
    EXPECT_EQ(file_open_regular("/dev/null"), -1) << "a device is no data file";
    int list = file_open_read("/dev/null");
    EXPECT_GE(list, 0) << "the list may be a device or a pipe";
    if (list >= 0) file_close(list);
  }
}

}  // namespace
}  // namespace romweld
