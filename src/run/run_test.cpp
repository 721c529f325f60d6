#include "run/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "run/texts.h"
#include "support/test_support.h"

namespace romweld {
namespace {

// The largest free blocks that the shipped program never sees are reached here: each
// run goes in a child process with the memory service answering as told, its standard
// output in a file.

using test::kBanner;

struct RunCase {
  const char* name;
  int largest_units;  // -1: the host's memory service
  bool refuse;
  std::vector<std::string> args;
  int exit_code;
  const char* locale = "ja_JP";  // LC_ALL of the run
  bool english = false;          // the texts that locale asks for
};

// The form of a text that the run of the case writes to its file: English, or Japanese
// in Shift_JIS. On Windows the language is the user's interface language, which no
// variable of the process changes: the case's locale counts on POSIX systems only.
const char* shown(const RunCase& c, const TextForms& forms) {
#ifdef _WIN32
  static_cast<void>(c);
  bool english = console_language() == TextLanguage::English;
#else
  bool english = c.english;
#endif
  return english ? forms.english : forms.sjis;
}

class RunWithMemory : public test::FreshState {
 protected:
  void SetUp() override {
    FreshState::SetUp();
    std::string data;
    for (int i = 0; i < 16; ++i) data += static_cast<char>(0xA0 + i);
    input_ = dir_.file("in.bin");
    test::write_file(input_, data);
  }

  // A name of the temporary folder as seen from the folder the runs work in: a name
  // that begins with "/" would be a switch.
  static std::string relative(const std::string& path) {
    std::string temp = std::filesystem::temp_directory_path().string();
    return std::filesystem::relative(path, temp).string();
  }

  // A file list that loads the 16-byte input at the offset.
  std::string list_at(const std::string& offset) {
    std::string list = dir_.file("files-" + offset + ".lst");
    test::write_file(list, input_ + " " + offset + "\r\n");
    return relative(list);
  }

  // Runs the program in a child, in the temporary folder; returns its standard output.
  std::string run(const RunCase& c, const std::string& output_file = "") {
    test::DeathTestFile out("stdout");
    std::vector<std::string> args = c.args;
    if (!output_file.empty()) args.push_back(relative(output_file));
    EXPECT_EXIT(
        {
          console_flush();
          // ja_JP gives the Japanese texts in Shift_JIS, whatever the machine's
          // locale; another locale may give the English ones.
          static std::string locale;
          locale = std::string("LC_ALL=") + c.locale;
          putenv(locale.data());
          int fd = open(out.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd < 0 || dup2(fd, 1) < 0) std::_Exit(99);
          close(fd);
          std::filesystem::current_path(std::filesystem::temp_directory_path());
          if (c.largest_units >= 0)
            memory_simulate(static_cast<uint16_t>(c.largest_units), c.refuse);
          std::vector<const char*> argv = {"ROMWELD"};
          for (const std::string& a : args) argv.push_back(a.c_str());
          process_exit(run_program(static_cast<int>(argv.size()), argv.data()));
        },
        testing::ExitedWithCode(c.exit_code), "");
    return test::read_file(out.path());
  }

  test::TempDir dir_;
  std::string input_;
};

// Every run is checked to begin with this line: one line that an 80-column console
// shows without wrapping, naming the build's version.
TEST(Banner, IsOneLineOfAtMost79ColumnsWithTheVersion) {
  const std::string banner = kBanner;
  ASSERT_FALSE(banner.empty());
  EXPECT_EQ(banner.find('\n'), banner.size() - 1) << banner;
  EXPECT_LE(banner.size() - 1, 79u) << banner;
  EXPECT_EQ(banner.rfind("ROMWELD Version " ROMWELD_VERSION " - ", 0), 0u) << banner;
  for (char c : banner) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << banner;
}

TEST_F(RunWithMemory, MemorySizeLineShowsTheCapacityInKiB) {
  struct SizeCase {
    int largest_units;
    const char* line;
  };
  const SizeCase cases[] = {
      {0x1000, "\n  Memory size : 64k\n"},  {0x1FFF, "\n  Memory size : 64k\n"},
      {0x8FFF, "\n  Memory size : 512k\n"}, {0x9A3C, "\n  Memory size : 576k\n"},
      {0xFFFF, "\n  Memory size : 960k\n"}, {-1, "\n  Memory size : 960k\n"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.line + 1);
    test::DeathTestFile output("out.bin");
    std::string shown = run({"", c.largest_units, false, {list_at("0")}, 0}, output.path());
    EXPECT_NE(shown.find(c.line), std::string::npos) << shown;
    EXPECT_EQ(shown.rfind(kBanner, 0), 0u) << "the banner comes first";
    EXPECT_EQ(test::read_file(output.path()).size(), 16u);
  }
}

// 0x8FFF units give 0x80000 bytes: the last 16 of them can be loaded, one more cannot.
TEST_F(RunWithMemory, LastBytesOfTheImageCanBeLoaded) {
  test::DeathTestFile output("out.bin");
  run({"", 0x8FFF, false, {list_at("7FFF0"), "/A80000"}, 0}, output.path());
  std::string image = test::read_file(output.path());
  EXPECT_EQ(image.size(), 0x80000u);
  if (image.size() > 0x7FFEF) {
    EXPECT_EQ(test::hex_dump(image.substr(0x7FFEF)),
              "FF A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF");
  }
}

TEST_F(RunWithMemory, NoByteLoadsPastTheCapacity) {
  test::DeathTestFile output("out.bin");
  std::string shown = run({"", 0x8FFF, false, {list_at("7FFF1")}, 3}, output.path());
  EXPECT_NE(shown.find("Err:Buffer area over. (07FFF1)\n"), std::string::npos) << shown;
  EXPECT_FALSE(test::file_present(output.path()));
}

TEST_F(RunWithMemory, WithoutMemoryTheRunEndsWithCode2AfterTheBanner) {
  struct FailCase {
    int largest_units;
    bool refuse;
    TextId message;
    const char* locale;
    bool english;
  };
  const FailCase cases[] = {
      {0x0FFF, false, TextId::MemoryTooSmall, "ja_JP", false},
      {0x0000, false, TextId::MemoryTooSmall, "ja_JP", false},
      {0x9A3C, true, TextId::MemoryRefused, "ja_JP", false},
      {0x0FFF, false, TextId::MemoryTooSmall, "C", true},
      {0x9A3C, true, TextId::MemoryRefused, "C.UTF-8", true},
      {0x0FFF, false, TextId::MemoryTooSmall, "en_US.UTF-8", true},
      {0x9A3C, true, TextId::MemoryRefused, "de_DE", true},
      {0x9A3C, true, TextId::MemoryRefused, "ja_JP.SJIS", false},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.largest_units << " " << c.locale);
    test::DeathTestFile output("out.bin");
    RunCase run_case{"", c.largest_units, c.refuse, {list_at("0")}, 2, c.locale, c.english};
    std::string console = run(run_case, output.path());
    EXPECT_EQ(test::hex_dump(console),
              test::hex_dump(std::string(kBanner) + shown(run_case, text_forms(c.message)) + "\n"));
    EXPECT_FALSE(test::file_present(output.path())) << "nothing is saved";
  }
}

// /A above F0000 asks for an image of its own size, which the memory gives whole or the
// run ends before anything is loaded; a block that a 16-bit count of units cannot
// describe is never there on MS-DOS.
TEST_F(RunWithMemory, ALargerImageIsHadWholeOrTheRunEndsWithCode2) {
  for (int largest : {0xFFFF, 0x9A3C}) {
    SCOPED_TRACE(largest);
    test::DeathTestFile output("out.bin");
    RunCase run_case{"", largest, false, {list_at("0"), "/A100000"}, 2};
    EXPECT_EQ(test::hex_dump(run(run_case, output.path())),
              test::hex_dump(std::string(kBanner) +
                             shown(run_case, text_forms(TextId::MemoryRefused)) + "\n"));
    EXPECT_FALSE(test::file_present(output.path())) << "nothing is saved";
  }
  test::DeathTestFile output("out.bin");
  std::string console = run({"", -1, false, {list_at("1FFFF0"), "/A200000"}, 0}, output.path());
  EXPECT_NE(console.find("\n  Memory size : 2048k\nLoad : "), std::string::npos) << console;
  std::string image = test::read_file(output.path());
  EXPECT_EQ(image.size(), 0x200000u);
  if (image.size() == 0x200000u) {
    EXPECT_EQ(test::hex_dump(image.substr(0x1FFFEF)),
              "FF A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF");
  }
}

TEST_F(RunWithMemory, CommandLineIsJudgedBeforeTheMemory) {
  for (const char* locale : {"ja_JP", "fr_FR.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    const bool english = std::string(locale) != "ja_JP";
    const RunCase cases[] = {
        {"bad switch", 0x0FFF, false, {list_at("0"), "o.bin", "/Q"}, 2, locale, english},
        {"help", 0x0FFF, false, {list_at("0"), "o.bin", "/?"}, 1, locale, english},
        {"one name", 0x0FFF, true, {list_at("0")}, 1, locale, english},
    };
    std::string help;
    for (int i = 0; i < kHelpLineCount; ++i) {
      help += std::string(shown(cases[0], help_line_forms(i))) + "\n";
    }
    std::string bad =
        std::string("\n") + shown(cases[0], text_forms(TextId::BadCommandLine)) + "\n";

    EXPECT_EQ(run(cases[0]), kBanner + bad);
    EXPECT_EQ(run(cases[1]), kBanner + help);
    EXPECT_EQ(run(cases[2]), kBanner + help);
  }
}

}  // namespace
}  // namespace romweld
