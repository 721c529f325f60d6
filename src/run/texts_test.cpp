#include "run/texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

namespace romweld {
namespace {

struct HelpLine {
  const char* utf8;
  // Half-width katakana take one byte and kana or kanji two: the line "ﾌｧｲﾙﾘｽﾄ  ｢;｣以降はｺﾒﾝﾄ" has 16
  // one-byte characters and 3 two-byte ones, 22 bytes in all.
  std::size_t bytes;  // length in Shift_JIS, without the line end
};

// The help text as it reads, and the length of each line in Shift_JIS.
const HelpLine kHelp[kHelpLineCount] = {
    {"A>ROMWELD filelist.txt OUTPUT.MOT /F00 /X /SUM /A0880", 53},
    {"  ======= ============ ========== ---- -- ---- ------", 53},
    {"     1          2          3        4   5   6    7", 50},
    {"1:このﾌﾟﾛｸﾞﾗﾑの名前  (MS-DOS汎用)", 33},
    {"2:ﾛｰﾄﾞするﾌｧｲﾙのﾘｽﾄを記したﾃｷｽﾄﾌｧｲﾙ", 35},
    {"3:ｾｰﾌﾞするﾌｧｲﾙ名     (同一ﾌｧｲﾙ名の場合は上書き)", 47},
    {" (HEX:intel hex.  S,SR,MOT,S68,S19,S28,S37:motrola S record.  他:bin)", 69},
    {"4:｢/F｣でﾒﾓﾘを任意の8bitﾃﾞｰﾀで初期化  省略時はFF", 47},
    {"5:｢/X｣で偶数ｱﾄﾞﾚｽのﾊﾞｲﾄﾃﾞｰﾀと奇数ｱﾄﾞﾚｽのﾃﾞｰﾀを入替え", 52},
    {"6:｢/SUM｣でｻﾑﾁｪｯｸｴﾗｰを無視してﾛｰﾄﾞ   (ｴﾗｰﾒｯｾｰｼﾞは出る)", 53},
    {"7:｢/A｣で16進数で指定したｻｲｽﾞでｾｰﾌﾞ  (先頭は0000から)", 52},
    {"｢/B｣でﾒﾓﾘ先頭のｱﾄﾞﾚｽを16進数で指定  (ｵﾌｾｯﾄとﾌｧｲﾙのｱﾄﾞﾚｽは絶対ｱﾄﾞﾚｽ)", 67},
    {"ﾌｧｲﾙﾘｽﾄ  ｢;｣以降はｺﾒﾝﾄ", 22},
    {"     ﾌｧｲﾙ名  ｵﾌｾｯﾄｱﾄﾞﾚｽ  ﾌｧｲﾙ区分(hex,mot,bin)", 46},
    {"     ﾌｧｲﾙ区分省略時はﾌｧｲﾙﾀｲﾌﾟで判断  ｵﾌｾｯﾄは32ﾋﾞｯﾄのhex値", 57},
    {" test.hex  0           ;ｱﾄﾞﾚｽ0000からﾛｰﾄﾞ", 41},
    {" init.mot  4000        ;4000Hを加算してﾛｰﾄﾞ", 43},
    {" data.eep  8000   hex  ;HEXﾌｫｰﾏｯﾄでﾛｰﾄﾞ", 39},
    {"｢ROMWELD｣,｢ROMWELD /?｣でﾍﾙﾌﾟ表示(このﾒｯｾｰｼﾞ)", 44},
    {"ﾒｲﾝﾒﾓﾘに入るﾃﾞｰﾀｻｲｽﾞでなければなりません", 40},
};

class Texts : public test::FreshState {};

TEST_F(Texts, HelpLinesAreTheTextInCodePage932) {
  const bool skip = test::skip_without_cp932();
  for (int i = 0; i < kHelpLineCount; ++i) {
    SCOPED_TRACE(testing::Message() << "help line " << i + 1);
    const TextForms& forms = help_line_forms(i);
    EXPECT_EQ(std::strlen(forms.sjis), kHelp[i].bytes);
    EXPECT_STREQ(forms.utf8, kHelp[i].utf8);
    // The checks above need no conversion, so they run for every line; the skip is reported only
    // after the loop, because GTEST_SKIP leaves the test at once.
    if (skip) continue;
    std::string expected = test::to_cp932(kHelp[i].utf8);
    EXPECT_EQ(test::hex_dump(forms.sjis), test::hex_dump(expected));
    EXPECT_EQ(expected.size(), kHelp[i].bytes);
  }
  if (skip) GTEST_SKIP() << "lengths checked; " << test::kNoCp932;
}

TEST_F(Texts, PrintHelpWritesTheTwentyLinesAndNothingElse) {
  if (test::skip_without_cp932()) GTEST_SKIP() << test::kNoCp932;
  std::string expected;
  for (const HelpLine& line : kHelp) expected += test::to_cp932(line.utf8) + "\n";
  std::string out = test::capture_stdout([] { print_help(); });
  EXPECT_EQ(test::hex_dump(out), test::hex_dump(expected));
}

TEST_F(Texts, PrintHelpOnAUtf8ConsoleWritesTheUtf8Lines) {
  std::string expected;
  for (const HelpLine& line : kHelp) expected += std::string(line.utf8) + "\n";
  set_console_utf8(true);
  std::string out = test::capture_stdout([] { print_help(); });
  EXPECT_EQ(out, expected);
}

struct MessageCase {
  TextId id;
  const char* utf8;
};

const MessageCase kMessages[] = {
    {TextId::BadCommandLine, "Err:起動ｵﾌﾟｼｮﾝが間違っています｡｢ROMWELD /?｣でﾍﾙﾌﾟﾒｯｾｰｼﾞが出ます｡"},
    {TextId::MemoryTooSmall, "Err:ﾒﾓﾘｰが足りません｡"},
    {TextId::MemoryRefused, "Err:ﾒﾓﾘｰが確保できません｡"},
};

TEST_F(Texts, MessagesAreTheTextInCodePage932) {
  if (test::skip_without_cp932()) GTEST_SKIP() << test::kNoCp932;
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.utf8);
    const TextForms& forms = text_forms(c.id);
    EXPECT_STREQ(forms.utf8, c.utf8);
    EXPECT_EQ(test::hex_dump(forms.sjis), test::hex_dump(test::to_cp932(forms.utf8)));
  }
}

// Every English line: printable ASCII, at most 79 columns, so that an 80-column console
// shows it on one line.
void expect_ascii_within_79_columns(const char* text) {
  std::size_t n = std::strlen(text);
  EXPECT_LE(n, 79u) << text;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << i << " of: " << text;
  }
}

TEST_F(Texts, EnglishHelpKeepsTheShapeOfTheJapaneseOne) {
  std::string explained;  // the lines after the example command line
  for (int i = 0; i < kHelpLineCount; ++i) {
    SCOPED_TRACE(testing::Message() << "help line " << i + 1);
    const TextForms& forms = help_line_forms(i);
    expect_ascii_within_79_columns(forms.english);
    EXPECT_NE(forms.english[0], '\0');
    if (i >= 3) explained += std::string(forms.english) + "\n";
    // The example command line, its underlines and numbers are the Japanese ones
    // without the MS-DOS prompt "A>" (the columns move with it), the program's name as
    // it is typed; the three example list lines are the same up to their comments.
    if (i < 3) {
      std::string japanese = std::string(forms.utf8).substr(2);
      if (i == 0) japanese.replace(0, 7, "romweld");
      EXPECT_EQ(forms.english, japanese);
    }
    EXPECT_EQ(std::string(forms.english).find("MS-DOS"), std::string::npos) << forms.english;
    EXPECT_EQ(std::string(forms.english).find("A>"), std::string::npos) << forms.english;
    if (i >= 15 && i <= 17) {
      std::string japanese = forms.utf8;
      EXPECT_EQ(std::string(forms.english).substr(0, 24), japanese.substr(0, 24));
    }
  }
  // The seven numbered parts, the extension line after the third, and the file list.
  const char* starts[] = {"1:", "2:", "3:", " (HEX:", "4:/F ", "5:/X ", "6:/SUM ", "7:/A "};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(std::string(help_line_forms(3 + i).english).rfind(starts[i], 0), 0u)
        << "help line " << 4 + i << ": " << help_line_forms(3 + i).english;
  }
  // The base, right after /A: what it gives, in which digits, and what it makes of the
  // addresses.
  for (const char* word : {"/B ", "hexadecimal", "absolute"}) {
    EXPECT_NE(std::string(help_line_forms(11).english).find(word), std::string::npos) << word;
  }
  EXPECT_NE(std::string(help_line_forms(12).english).find("\";\""), std::string::npos);
  EXPECT_NE(std::string(help_line_forms(13).english).find("hex, mot, bin"), std::string::npos);
  for (const char* extension : {"HEX", "S,SR,MOT,S68,S19,S28,S37"}) {
    EXPECT_NE(std::string(help_line_forms(6).english).find(extension), std::string::npos)
        << extension;
  }
  // The line on showing the help says how to type it here.
  std::string shows = help_line_forms(18).english;
#ifdef _WIN32
  EXPECT_EQ(shows.rfind("romweld alone, or romweld /?,", 0), 0u) << shows;
#else
  EXPECT_EQ(shows.rfind("romweld alone, or romweld '/?' (quote /? in a shell)", 0), 0u) << shows;
#endif
  // Every switch is named where the help explains them, /? too.
  for (const char* name : {"/A ", "/B ", "/F ", "/X ", "/SUM ", "/?"}) {
    EXPECT_NE(explained.find(name), std::string::npos) << name << "is not explained:\n"
                                                       << explained;
  }
}

TEST_F(Texts, PrintHelpInEnglishWritesTheEnglishLinesInEitherEncoding) {
  std::string expected;
  for (int i = 0; i < kHelpLineCount; ++i)
    expected += std::string(help_line_forms(i).english) + "\n";
  set_console_english(true);
  for (bool utf8 : {false, true}) {
    set_console_utf8(utf8);
    EXPECT_EQ(test::capture_stdout([] { print_help(); }), expected) << "UTF-8: " << utf8;
  }
}

TEST_F(Texts, EnglishMessagesAreErrorLinesOfTheirOwn) {
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.utf8);
    const char* english = text_forms(c.id).english;
    expect_ascii_within_79_columns(english);
    EXPECT_EQ(std::string(english).rfind("Err:", 0), 0u) << english;
    EXPECT_GT(std::strlen(english), 4u);
  }
  // The help, as it is typed on this host: a POSIX shell would take /? for a pattern.
#ifdef _WIN32
  const char* typed = "\"romweld /?\"";
#else
  const char* typed = "\"romweld '/?'\"";
#endif
  EXPECT_NE(std::string(text_forms(TextId::BadCommandLine).english).find(typed), std::string::npos)
      << text_forms(TextId::BadCommandLine).english;
  EXPECT_STRNE(text_forms(TextId::MemoryTooSmall).english,
               text_forms(TextId::MemoryRefused).english);
  // Not to be taken for the notice of an access out of the image.
  for (TextId id : {TextId::MemoryTooSmall, TextId::MemoryRefused}) {
    EXPECT_STRNE(text_forms(id).english, "Err:Out of memory.");
  }
}

TEST_F(Texts, ConsoleTextFollowsTheChosenLanguage) {
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.utf8);
    for (bool utf8 : {false, true}) {
      set_console_utf8(utf8);
      set_console_english(true);
      EXPECT_EQ(console_text(c.id), text_forms(c.id).english);
      set_console_english(false);
      EXPECT_EQ(console_text(c.id), utf8 ? text_forms(c.id).utf8 : text_forms(c.id).sjis);
    }
  }
}

TEST_F(Texts, ConsoleTextFollowsTheChosenEncoding) {
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.utf8);
    set_console_utf8(false);
    // Both sides are plain char pointers, so this compares addresses: console_text must hand out
    // the stored form itself, not a copy with the same bytes.
    EXPECT_EQ(console_text(c.id), text_forms(c.id).sjis);
    set_console_utf8(true);
    EXPECT_EQ(console_text(c.id), text_forms(c.id).utf8);
  }
}

}  // namespace
}  // namespace romweld
