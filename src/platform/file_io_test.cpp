#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace romweld {
namespace {

using test::TempDir;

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

  int out = file_open_write(name.c_str());
  ASSERT_GE(out, 0);
  EXPECT_EQ(file_write(out, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  EXPECT_EQ(file_length(out), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(file_close(out), 0);
  EXPECT_EQ(test::hex_dump(test::read_file(name)), test::hex_dump(bytes));

  int in = file_open_read(name.c_str());
  ASSERT_GE(in, 0);
  EXPECT_EQ(file_length(in), static_cast<int64_t>(bytes.size()));
  std::string back(bytes.size() + 10, '\0');
  std::size_t got = 0;
  for (;;) {
    long n = file_read(in, back.data() + got, back.size() - got);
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
  int out = file_open_write(name.c_str());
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
  EXPECT_EQ(file_open_write(dir.file("missing/out.bin").c_str()), -1);
  EXPECT_EQ(file_open_write(dir.file("folder").c_str()), -1);

  test::write_file(dir.file("there.bin"), "1");
  EXPECT_TRUE(file_exists(dir.file("there.bin").c_str()));
  EXPECT_TRUE(file_exists(dir.file("folder").c_str()));
  EXPECT_FALSE(file_exists(dir.file("missing.bin").c_str()));
}

bool same_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
    if (x != y) return false;
  }
  return true;
}

TEST(FileIo, FindAnyCaseFindsTheFileWhateverTheCaseOfItsName) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("Data"));
  test::write_file(dir.file("Data/Boot.Hex"), "boot");
  test::write_file(dir.file("UPPER.BIN"), "upper");
  test::write_file(dir.file("Data/aB.bin"), "aB");
  // A host whose file names keep cases apart shows which step found the name.
  test::write_file(dir.file("probe"), "");
  bool cases_apart = !file_exists(dir.file("PROBE").c_str());

  struct FindCase {
    const char* asked;
    const char* found;  // on a host that tells cases apart
    const char* content;
  };
  const FindCase cases[] = {
      {"Data/Boot.Hex", "Data/Boot.Hex", "boot"},  // as given
      {"upper.bin", "UPPER.BIN", "upper"},         // upper-cased
      {"data/boot.HEX", "Data/Boot.Hex", "boot"},  // folder by folder
      {"DATA/AB.BIN", "Data/aB.bin", "aB"},
      {"data/../Data/./boot.hex", "Data/../Data/./Boot.Hex", "boot"},
  };
  char found[512];
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.asked);
    std::string asked = dir.file(c.asked);
    ASSERT_EQ(file_find_any_case(asked.c_str(), found, sizeof found), 0);
    EXPECT_TRUE(same_ignoring_ascii_case(found, asked)) << found;
    EXPECT_EQ(test::read_file(found), c.content);
    if (cases_apart) {
      EXPECT_EQ(std::string(found), dir.file(c.found));
    }
  }
}

TEST(FileIo, FindAnyCasePrefersTheExactNameInAFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("Mix"));
  test::write_file(dir.file("Mix/ab.bin"), "lower");
  if (file_exists(dir.file("Mix/AB.BIN").c_str())) GTEST_SKIP() << "names here ignore case";
  test::write_file(dir.file("Mix/AB.bin"), "upper");
  test::write_file(dir.file("Mix/Ab.bin"), "mixed");
  char found[512];
  // "mix" is matched without regard to case; then "Ab.bin" is there exactly.
  std::string asked = dir.file("mix/Ab.bin");
  ASSERT_EQ(file_find_any_case(asked.c_str(), found, sizeof found), 0);
  EXPECT_EQ(std::string(found), dir.file("Mix/Ab.bin"));
  EXPECT_EQ(test::read_file(found), "mixed");
}

TEST(FileIo, FindAnyCaseFailsWithoutAFileOrRoomForItsName) {
  TempDir dir;
  test::write_file(dir.file("Here.bin"), "x");
  char found[512];
  EXPECT_EQ(file_find_any_case("", found, sizeof found), -1);
  EXPECT_EQ(file_find_any_case(dir.file("gone.bin").c_str(), found, sizeof found), -1);
  EXPECT_EQ(file_find_any_case(dir.file("here.bin/x").c_str(), found, sizeof found), -1);
  EXPECT_EQ(file_find_any_case(dir.file("nofolder/here.bin").c_str(), found, sizeof found), -1);

  std::string asked = dir.file("here.bin");
  std::size_t room = asked.size() + 1;
  char small[512];
  EXPECT_EQ(file_find_any_case(asked.c_str(), small, room - 1), -1);
  ASSERT_EQ(file_find_any_case(asked.c_str(), small, room), 0);
  EXPECT_EQ(test::read_file(small), "x");
}

}  // namespace
}  // namespace romweld
