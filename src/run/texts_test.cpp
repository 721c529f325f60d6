#include "run/texts.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/test_support.h"

namespace romweld {
namespace {

// Converts UTF-8 text to code page 932 (Shift_JIS with half-width katakana) through
// the C library; fails the test when a character has no form there.
std::string to_cp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert UTF-8 to CP932: " << std::strerror(errno);
    return {};
  }
  std::string in = utf8;
  std::string out(in.size() * 2 + 16, '\0');
  char* in_p = in.data();
  std::size_t in_left = in.size();
  char* out_p = out.data();
  std::size_t out_left = out.size();
  if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) {
    ADD_FAILURE() << "iconv failed at byte " << (in.size() - in_left) << " of " << utf8;
  }
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

struct HelpLine {
  const char* utf8;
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
    {"ﾌｧｲﾙﾘｽﾄ  ｢;｣以降はｺﾒﾝﾄ", 22},
    {"     ﾌｧｲﾙ名  ｵﾌｾｯﾄｱﾄﾞﾚｽ  ﾌｧｲﾙ区分(hex,mot,bin)", 46},
    {"     ﾌｧｲﾙ区分省略時はﾌｧｲﾙﾀｲﾌﾟで判断  ｵﾌｾｯﾄは32ﾋﾞｯﾄのhex値", 57},
    {" test.hex  0           ;ｱﾄﾞﾚｽ0000からﾛｰﾄﾞ", 41},
    {" init.mot  4000        ;4000Hを加算してﾛｰﾄﾞ", 43},
    {" data.eep  8000   hex  ;HEXﾌｫｰﾏｯﾄでﾛｰﾄﾞ", 39},
    {"｢ROMWELD｣,｢ROMWELD /?｣でﾍﾙﾌﾟ表示(このﾒｯｾｰｼﾞ)", 44},
    {"ﾒｲﾝﾒﾓﾘに入るﾃﾞｰﾀｻｲｽﾞでなければなりません", 40},
};

class Texts : public testing::Test {
 protected:
  void SetUp() override { test::reset_module_state(); }
  void TearDown() override { test::reset_module_state(); }
};

TEST_F(Texts, HelpLinesAreTheTextInCodePage932) {
  for (int i = 0; i < kHelpLineCount; ++i) {
    SCOPED_TRACE("help line " + std::to_string(i + 1));
    std::string expected = to_cp932(kHelp[i].utf8);
    const TextForms& forms = help_line_forms(i);
    EXPECT_EQ(test::hex_dump(forms.sjis), test::hex_dump(expected));
    EXPECT_EQ(std::strlen(forms.sjis), kHelp[i].bytes);
    EXPECT_EQ(expected.size(), kHelp[i].bytes);
    EXPECT_STREQ(forms.utf8, kHelp[i].utf8);
  }
}

TEST_F(Texts, PrintHelpWritesTheNineteenLinesAndNothingElse) {
  std::string expected;
  for (const HelpLine& line : kHelp) expected += to_cp932(line.utf8) + "\n";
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
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.utf8);
    const TextForms& forms = text_forms(c.id);
    EXPECT_STREQ(forms.utf8, c.utf8);
    EXPECT_EQ(test::hex_dump(forms.sjis), test::hex_dump(to_cp932(forms.utf8)));
  }
}

TEST_F(Texts, ConsoleTextFollowsTheChosenEncoding) {
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.utf8);
    set_console_utf8(false);
    EXPECT_EQ(console_text(c.id), text_forms(c.id).sjis);
    set_console_utf8(true);
    EXPECT_EQ(console_text(c.id), text_forms(c.id).utf8);
  }
}

}  // namespace
}  // namespace romweld
