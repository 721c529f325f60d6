#include "run/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "support/test_support.h"

namespace romweld {
namespace {

class CommandLine : public test::FreshState {
 protected:
  // Reads the arguments as the program gets them after its own name.
  int read(std::initializer_list<const char*> args, int* names = nullptr) {
    // Reading starts at index 1, so a program name has to fill index 0. The array needs no null
    // pointer at its end because the reader goes by argc alone.
    std::vector<const char*> argv = {"ROMWELD"};
    argv.insert(argv.end(), args.begin(), args.end());
    // No count of names can be -1, so a reader that failed to set the count would show.
    int count = -1;
    int result = read_command_line(static_cast<int>(argv.size()), argv.data(), &count);
    if (names != nullptr) *names = count;
    return result;
  }
};

// With no switch given, save_size_given is what tells a missing /A from /A0, since the size is 0
// in both cases.
TEST_F(CommandLine, NamesAloneKeepTheDefaults) {
  int names = -1;
  EXPECT_EQ(read({"LIST.TXT", "OUT.BIN"}, &names), 0);
  EXPECT_EQ(names, 2);
  EXPECT_EQ(run_options.fill_byte, 0x00FF);
  EXPECT_EQ(run_options.save_size, 0u);
  EXPECT_FALSE(run_options.save_size_given);
  EXPECT_FALSE(run_options.show_help);
  EXPECT_FALSE(run_options.swap_bytes);
  EXPECT_FALSE(run_options.ignore_sum);
  EXPECT_STREQ(list_name, "LIST.TXT");
  EXPECT_STREQ(output_name, "OUT.BIN");
}

TEST_F(CommandLine, SwitchesThatMatchNoRowAreRefused) {
  // "S" and "SU" fail because the text must hold the whole name "SUM", and "-A" and " A" because
  // the name must stand at the very start. The empty text fails too: the search stops at the
  // table's empty name without comparing it.
  for (const char* text : {"Q", "S", "SU", "", "LIST.TXT", "-A", " A"}) {
    SCOPED_TRACE(text);
    test::reset_module_state();
    EXPECT_EQ(parse_option(text), -1);
    // Nothing changed.
    EXPECT_EQ(run_options.fill_byte, 0x00FF);
    EXPECT_FALSE(run_options.save_size_given);
    EXPECT_FALSE(run_options.show_help);
    EXPECT_FALSE(run_options.swap_bytes);
    EXPECT_FALSE(run_options.ignore_sum);
  }
}

// Holds the expected state of all three flags, so a switch that sets a second flag by mistake
// fails as well.
struct FlagCase {
  const char* text;
  bool swap;
  bool sum;
  bool help;
};

// What follows the name of a flag switch is ignored, so "XYZ" acts as "X" and "SuMMARY" as "SUM".
TEST_F(CommandLine, FlagSwitchesMatchByTheirBeginningInEitherCase) {
  const FlagCase cases[] = {
      {"X", true, false, false},   {"x", true, false, false},   {"XYZ", true, false, false},
      {"SUM", false, true, false}, {"sum", false, true, false}, {"SuMMARY", false, true, false},
      {"?", false, false, true},   {"?X", false, false, true},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.text);
    test::reset_module_state();
    EXPECT_EQ(parse_option(c.text), 0);
    EXPECT_EQ(run_options.swap_bytes, c.swap);
    EXPECT_EQ(run_options.ignore_sum, c.sum);
    EXPECT_EQ(run_options.show_help, c.help);
    EXPECT_FALSE(run_options.save_size_given);
    EXPECT_EQ(run_options.fill_byte, 0x00FF);
  }
}

struct SizeCase {
  const char* text;
  uint32_t size;
};

// Everything after the letter goes to scan_hex. "A-1" becomes 0 - 1 in 32 bits, which is FFFFFFFF,
// and in "A123456789" the leading 1 is shifted out, leaving 23456789.
TEST_F(CommandLine, SaveSizeIsReadAsLongHex) {
  const SizeCase cases[] = {
      {"A100", 0x100},
      {"a100", 0x100},
      {"A0x100", 0x100},
      {"A0X100", 0x100},
      {"A0880", 0x880},
      {"ALL", 0},  // "LL" holds no digit: the size stays at 0
      {"A123456789", 0x23456789},
      {"AFFFFFFFF", 0xFFFFFFFF},
      {"A-1", 0xFFFFFFFF},
      {"A+10", 0x10},
      {"A  7f", 0x7F},
      {"A10zz", 0x10},
      {"A0", 0},
      {"A", 0},
      {"A0x", 0},  // the 0 is the value and the x ends it
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.text);
    test::reset_module_state();
    EXPECT_EQ(parse_option(c.text), 0);
    EXPECT_EQ(run_options.save_size, c.size);
    // Holds for "A" and "ALL" too: the switch counts as given even when it brings no value.
    EXPECT_TRUE(run_options.save_size_given);
  }
}

// The fill is the 16-bit value as stored, before run_program masks it to its low 8 bits.
struct FillCase {
  const char* text;
  uint16_t fill;
};

// The first F is the switch's name and not a digit, so "FFF" gives FF. "F12345" reads as 0x12345
// and the cast to 16 bits leaves 0x2345.
TEST_F(CommandLine, FillIsReadAsHexAndKeepsSixteenBits) {
  const FillCase cases[] = {
      {"F00", 0x0000}, {"FF", 0x000F},  // the value text is the single F after the name
      {"FFF", 0x00FF}, {"F100", 0x0100},   {"f1a5", 0x01A5},
      {"F-1", 0xFFFF}, {"F12345", 0x2345}, {"F", 0x00FF},  // no digit: the fill stays
      {"FG", 0x00FF},  {"F 5", 0x0005},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.text);
    test::reset_module_state();
    EXPECT_EQ(parse_option(c.text), 0);
    EXPECT_EQ(run_options.fill_byte, c.fill);
    // The image takes the low 8 bits: /F100 fills with 00, /F-1 with FF.
    EXPECT_FALSE(run_options.save_size_given);
  }
}

TEST_F(CommandLine, LaterValuesOverrideEarlierOnesOnlyWhenTheyHoldDigits) {
  EXPECT_EQ(read({"/A10", "/A20", "L", "O"}), 0);
  EXPECT_EQ(run_options.save_size, 0x20u);

  test::reset_module_state();
  // The second /A finds no digit, so scan_hex leaves its result unused and the 0x10 stays.
  EXPECT_EQ(read({"/A10", "/A", "L", "O"}), 0);
  EXPECT_EQ(run_options.save_size, 0x10u);
  EXPECT_TRUE(run_options.save_size_given);

  test::reset_module_state();
  // The fill goes from FF to 00, stays 00 at /FG, becomes 12 and stays 12 at the bare /F.
  EXPECT_EQ(read({"/F00", "/FG", "/F12", "/F", "L", "O"}), 0);
  EXPECT_EQ(run_options.fill_byte, 0x12);
}

struct BaseCase {
  std::vector<const char*> args;  // after the two names
  int result;
  uint32_t base;  // when read
};

// The base is read strictly: an optional 0x, one to eight hex digits, nothing else.
TEST_F(CommandLine, BaseIsOneToEightHexDigitsAndNothingElse) {
  const BaseCase cases[] = {
      {{"/B08000000"}, 0, 0x08000000},
      {{"/b8000000"}, 0, 0x08000000},
      {{"/B0x0800fFf0"}, 0, 0x0800FFF0},
      {{"/B0X1"}, 0, 1},
      {{"/B0"}, 0, 0},
      {{"/BFFF10000"}, 0, 0xFFF10000},
      {{"/B1", "/B2"}, 0, 2},  // a later /B overrides an earlier one
      {{"/B"}, -1, 0},
      {{"/BASE"}, -1, 0},
      {{"/B08000000H"}, -1, 0},
      {{"/B000000001"}, -1, 0},  // nine digits
      {{"/B-1"}, -1, 0},
      {{"/B+8000"}, -1, 0},
      {{"/B0x"}, -1, 0},
      {{"/B 8000"}, -1, 0},
      {{"/B", "8000"}, -1, 0},
      {{"/B8000 "}, -1, 0},
      {{"/Bx8000"}, -1, 0},
      {{"/B0x0x8000"}, -1, 0},
  };
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args[0] << " (" << c.args.size() << " switches)");
    test::reset_module_state();
    std::vector<const char*> argv = {"ROMWELD", "LIST.TXT", "OUT.HEX"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int names = 0;
    EXPECT_EQ(read_command_line(static_cast<int>(argv.size()), argv.data(), &names), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(run_options.base_given);
      EXPECT_EQ(run_options.base, c.base);
    }
  }
}

// After every argument: the whole image and the /A range lie below 4 GiB at the base,
// whichever of /A and /B comes first, and an odd base does not come with /X.
TEST_F(CommandLine, BaseIsCheckedAgainstTheImageTheSaveSizeAndTheExchange) {
  const BaseCase cases[] = {
      {{"/BFFF10000"}, 0, 0},  // 960 KiB end at 4 GiB
      {{"/BFFF10001"}, -1, 0},
      {{"/BF0000000", "/A10000000"}, 0, 0},
      {{"/BF0000001", "/A10000000"}, -1, 0},
      {{"/A10000000", "/BF0000001"}, -1, 0},
      {{"/A100000", "/BFFF00000"}, 0, 0},
      {{"/A100001", "/BFFF00000"}, -1, 0},  // the image grows to 0x110000
      {{"/BFFF10000", "/A0"}, 0, 0},        // no size: the image alone counts
      {{"/BFFF10000", "/AF0000"}, 0, 0},
      {{"/BFFF10000", "/AF0001"}, -1, 0},
      {{"/BFFFFFF00", "/A100"}, -1, 0},  // the image, not the range, is too high
      {{"/B1", "/X"}, -1, 0},
      {{"/X", "/B0800FFF1"}, -1, 0},
      {{"/B2", "/X"}, 0, 0},
      {{"/B1"}, 0, 0},
      {{"/X", "/AF0000", "/F00"}, 0, 0},  // no base: nothing to check
  };
  for (const BaseCase& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    test::reset_module_state();
    std::vector<const char*> argv = {"ROMWELD", "LIST.TXT", "OUT.HEX"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int names = 0;
    EXPECT_EQ(read_command_line(static_cast<int>(argv.size()), argv.data(), &names), c.result);
  }
}

// Switches between the names do not use up a name's place, and the case of the names is kept.
TEST_F(CommandLine, NamesAreKeptAsTypedInTheirOrder) {
  int names = 0;
  EXPECT_EQ(read({"/x", "files.lst", "/F00", "Out.Mot", "/sum"}, &names), 0);
  EXPECT_EQ(names, 2);
  EXPECT_STREQ(list_name, "files.lst");
  EXPECT_STREQ(output_name, "Out.Mot");
  EXPECT_TRUE(run_options.swap_bytes);
  EXPECT_TRUE(run_options.ignore_sum);
  EXPECT_EQ(run_options.fill_byte, 0);
}

TEST_F(CommandLine, OrderOfSwitchesDoesNotMatter) {
  EXPECT_EQ(read({"/A100", "a.lst", "/X", "/F0", "b.hex", "/SUM"}), 0);
  // The first results are copied, the names into strings, because the reset and the second reading
  // overwrite the globals.
  RunOptions first = run_options;
  std::string first_list = list_name, first_output = output_name;

  test::reset_module_state();
  EXPECT_EQ(read({"/SUM", "/F0", "a.lst", "b.hex", "/X", "/A100"}), 0);
  EXPECT_EQ(first.fill_byte, run_options.fill_byte);
  EXPECT_EQ(first.save_size, run_options.save_size);
  EXPECT_EQ(first.save_size_given, run_options.save_size_given);
  EXPECT_EQ(first.show_help, run_options.show_help);
  EXPECT_EQ(first.swap_bytes, run_options.swap_bytes);
  EXPECT_EQ(first.ignore_sum, run_options.ignore_sum);
  // The fixed values are checked as well, since two readings that were wrong in the same way would
  // still be equal.
  EXPECT_EQ(run_options.fill_byte, 0);
  EXPECT_EQ(run_options.save_size, 0x100u);
  EXPECT_TRUE(run_options.swap_bytes && run_options.ignore_sum && run_options.save_size_given);
  EXPECT_EQ(first_list, list_name);
  EXPECT_EQ(first_output, output_name);
}

// Too few names is left to the caller to judge by the count: run_program shows the help then, with
// a different exit code from that of a bad command line.
TEST_F(CommandLine, FewerThanTwoNamesIsNotBad) {
  int names = -1;
  EXPECT_EQ(read({}, &names), 0);
  EXPECT_EQ(names, 0);
  EXPECT_EQ(read({"only.lst"}, &names), 0);
  EXPECT_EQ(names, 1);
  EXPECT_STREQ(list_name, "only.lst");
  EXPECT_STREQ(output_name, "");
}

struct BadCase {
  std::vector<const char*> args;
};

TEST_F(CommandLine, BadCommandLines) {
  const BadCase cases[] = {
      {{"a.lst", "b.hex", "c.hex"}},     // a third name
      {{"a.lst", "b.hex", "/Q"}},        //
      {{"/Q", "/?"}},                    // a bad switch beside /?
      {{"/?", "/Q", "a.lst", "b.hex"}},  //
      {{"/"}},                           // "/" alone
      {{"/SU", "a.lst", "b.hex"}},       //
      {{"/LIST.TXT", "b.hex"}},          // a name that begins with / is a switch
      {{"/Q", "/X"}},                    // the bad mark is never cleared
  };
  for (const BadCase& c : cases) {
    test::reset_module_state();
    // The arguments come in a vector, which the initializer list of read cannot take, so argv is
    // built here.
    std::vector<const char*> argv = {"ROMWELD"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    int names = 0;
    EXPECT_EQ(read_command_line(static_cast<int>(argv.size()), argv.data(), &names), -1);
  }
}

// In "/out.bin" no second slash follows, so it is taken as a switch, matches no row and makes the
// line bad. In the last row all three arguments are names, and the third is one too many.
TEST_F(CommandLine, WholePathsThatBeginWithASlash) {
  struct Row {
    std::vector<const char*> args;
    bool good;         // where paths may begin with '/'
    const char* list;  // the names taken there
    const char* output;
  };
  const Row rows[] = {
      {{"/home/me/rom.lst", "/home/me/rom.hex"}, true, "/home/me/rom.lst", "/home/me/rom.hex"},
      {{"/X/", "/A100/"}, true, "/X/", "/A100/"},  // a second '/' makes a name of a switch
      {{"/srv/a.lst", "./out.bin", "/SUM"}, true, "/srv/a.lst", "./out.bin"},
      {{"a.lst", "/out.bin"}, false, "a.lst", ""},  // a file in the root is written ./ or in full
      {{"/x/a.lst", "/b/out.bin", "/c/third"}, false, "/x/a.lst", "/b/out.bin"},
  };
  bool slash_paths = path_may_begin_with_slash();
  for (const Row& r : rows) {
    test::reset_module_state();
    std::vector<const char*> argv = {"ROMWELD"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    // Each row needs at least two arguments, because the trace reads both.
    SCOPED_TRACE(std::string(r.args[0]) + " " + r.args[1]);
    int names = 0;
    int result = read_command_line(static_cast<int>(argv.size()), argv.data(), &names);
    if (slash_paths) {
      EXPECT_EQ(result, r.good ? 0 : -1);
      EXPECT_STREQ(list_name, r.list);
      EXPECT_STREQ(output_name, r.output);
      EXPECT_FALSE(run_options.swap_bytes) << "/X/ is no switch";
      EXPECT_FALSE(run_options.save_size_given) << "/A100/ is no switch";
    } else {
      // Where whole paths begin with a drive, every argument that begins with '/' is a
      // switch.
      EXPECT_NE(list_name[0], '/');
      EXPECT_NE(output_name[0], '/');
    }
  }
}

// The command line is bad, yet the two names already taken are not overwritten.
TEST_F(CommandLine, ThirdNameIsIgnored) {
  EXPECT_EQ(read({"a.lst", "b.hex", "c.hex"}), -1);
  EXPECT_STREQ(list_name, "a.lst");
  EXPECT_STREQ(output_name, "b.hex");
}

// An unknown switch marks the line as bad but does not end the loop over the arguments.
TEST_F(CommandLine, SwitchesAfterABadOneStillTakeEffect) {
  EXPECT_EQ(read({"/Q", "/X", "/A40"}), -1);
  EXPECT_TRUE(run_options.swap_bytes);
  EXPECT_EQ(run_options.save_size, 0x40u);
}

// 4095 bytes on POSIX hosts, 259 on Windows, for the list's name and the output's alike.
TEST_F(CommandLine, NameOfTheHostsLongestPathFits) {
#ifdef _WIN32
  EXPECT_EQ(kCommandLineNameSize, 260u);
#else
  EXPECT_EQ(kCommandLineNameSize, 4096u);
#endif
  std::string longest(kCommandLineNameSize - 1, 'N');
  std::string too_long(kCommandLineNameSize, 'N');
  EXPECT_EQ(read({longest.c_str(), "o.bin"}), 0);
  EXPECT_EQ(std::string(list_name), longest);

  test::reset_module_state();
  EXPECT_EQ(read({"a.lst", too_long.c_str()}), -1);
  EXPECT_STREQ(list_name, "a.lst");
  EXPECT_STREQ(output_name, "");

  test::reset_module_state();
  EXPECT_EQ(read({too_long.c_str(), "o.bin"}), -1);
  EXPECT_EQ(read({"a.lst", longest.c_str()}), 0);
  EXPECT_EQ(std::string(output_name), longest);
}

}  // namespace
}  // namespace romweld
