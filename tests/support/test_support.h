// Helpers shared by the unit tests: a temporary folder, whole-file reads and writes,
// capture of standard output, and fixtures that begin and end with the program's module
// state as at start (support/module_state.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "image/address_span.h"
#include "support/module_state.h"

namespace romweld::test {

/// A fresh folder under the system's temporary folder, removed with its contents when
/// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// The full name of a file inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// A file name that a test and the child process of its death tests agree on, whether
/// the child is forked or runs the whole test again (as on Windows). The file is
/// removed when the object goes; the name differs per test binary, test and name.
class DeathTestFile {
 public:
  explicit DeathTestFile(const std::string& name);
  ~DeathTestFile();
  DeathTestFile(const DeathTestFile&) = delete;
  DeathTestFile& operator=(const DeathTestFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// Writes the bytes to the file, creating it or cutting it to length 0.
void write_file(const std::string& name, const std::string& bytes);
/// The whole content of the file; fails the current test when it cannot be read.
std::string read_file(const std::string& name);
/// True when the file exists.
bool file_present(const std::string& name);
/// The names of the folder's entries, sorted.
std::vector<std::string> entries(const std::string& dir);

/// True when ROMWELD_REQUIRE_ALL_TESTS=1 is set (as in CI): a test that lacks what it
/// needs from the machine fails instead of being skipped.
bool all_tests_required();

/// Runs the action and returns what it wrote to standard output.
template <typename Action>
std::string capture_stdout(Action&& action);

void begin_stdout_capture();
std::string end_stdout_capture();

template <typename Action>
std::string capture_stdout(Action&& action) {
  begin_stdout_capture();
  action();
  return end_stdout_capture();
}

/// Makes sure the image is allocated (once per test process, from the host's memory
/// service), clears its notice flag and fills it with the byte.
void use_image(uint8_t fill = 0xFF);

/// A fixture whose tests begin and end with the module state as at start.
class FreshState : public testing::Test {
 protected:
  void SetUp() override { reset_module_state(); }
  void TearDown() override { reset_module_state(); }
};

/// The same, with the image allocated and filled with the byte Fill.
template <uint8_t Fill>
class FreshImage : public FreshState {
 protected:
  void SetUp() override {
    FreshState::SetUp();
    use_image(Fill);
  }
};

/// UTF-8 text converted to code page 932 (Shift_JIS with half-width katakana) by the C
/// library's iconv; fails the test when a character has no form there. A cross build's
/// C library finds no conversion tables on this machine: there the machine's own iconv
/// program converts.
std::string to_cp932(const std::string& utf8);
/// True when neither converts to code page 932, which only a cross build allows: the
/// tests that need the conversion skip then, with kNoCp932 as their message.
bool skip_without_cp932();
inline constexpr const char* kNoCp932 = "no conversion to CP932 here (no iconv tables or program)";

/// The first line of every run's console, with the build's version. The unit tests, the
/// end-to-end cases and the fuzz targets expect it from here.
inline constexpr char kBanner[] =
    "ROMWELD Version " ROMWELD_VERSION " - merges binary, Intel HEX and S-records into one image\n";

/// Bytes as text for failure messages: "41 0D 0A".
std::string hex_dump(const std::string& bytes);

}  // namespace romweld::test

namespace romweld {

/// How a failed check shows a span: "first-last (bytes bytes)", in hexadecimal.
void PrintTo(const AddressSpan& span, std::ostream* out);

}  // namespace romweld

/// In a test body: skips the test, naming what it needs, when `present` is false, or,
/// with ROMWELD_REQUIRE_ALL_TESTS=1, fails it.
#define ROMWELD_NEED(present, what)                                                 \
  do {                                                                              \
    if (!(present)) {                                                               \
      if (::romweld::test::all_tests_required()) {                                  \
        FAIL() << "this test needs " << (what) << " (ROMWELD_REQUIRE_ALL_TESTS=1)"; \
      }                                                                             \
      GTEST_SKIP() << "needs " << (what);                                           \
    }                                                                               \
  } while (false)
