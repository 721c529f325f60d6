#include "platform/text_win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/windows_api.h"
#include "run/texts.h"

namespace romweld {
namespace {

// データ.bin in UTF-8 and in Shift_JIS.
const char kDataUtf8[] = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.bin";
const char kDataSjis[] = "\x83\x66\x81\x5B\x83\x5E.bin";
const wchar_t kDataWide[] = L"\u30C7\u30FC\u30BF.bin";

TEST(TextWin32Test, ReadsUtf8NamesWhateverTheCodePage) {
  EXPECT_EQ(wide_from_name(kDataUtf8), kDataWide);
  EXPECT_EQ(wide_from_name("LIST.TXT"), L"LIST.TXT");
  EXPECT_EQ(utf8_from_name(kDataUtf8), kDataUtf8);
  const char* smile = "\xF0\x9F\x98\x80.bin";
  EXPECT_EQ(utf8_from_wide(wide_from_name(smile).c_str(), wide_from_name(smile).size()), smile);
}

// The same names under the two code pages the Windows tests run in: 1252 (a US or
// Western Windows) and 932 (a Japanese one).
TEST(TextWin32Test, ReadsOtherNamesInTheAnsiCodePage) {
  UINT acp = GetACP();
  if (acp == 932) {
    EXPECT_EQ(wide_from_name(kDataSjis), kDataWide);
    EXPECT_EQ(utf8_from_name(kDataSjis), kDataUtf8);
    EXPECT_EQ(wide_from_name("\xB1\xB2.hex"), L"\uFF71\uFF72.hex");
    EXPECT_EQ(ansi_from_name(kDataUtf8), kDataSjis);
    EXPECT_EQ(ansi_from_name(kDataSjis), kDataSjis);
    // No best fit: e with an accent is not in 932, and does not become a plain e.
    EXPECT_EQ(ansi_from_name("caf\xC3\xA9.bin"), "caf?.bin");
  } else if (acp == 1252) {
    EXPECT_EQ(wide_from_name("caf\xE9.bin"), L"caf\u00E9.bin");
    EXPECT_EQ(utf8_from_name("caf\xE9.bin"), "caf\xC3\xA9.bin");
    EXPECT_EQ(ansi_from_name("caf\xC3\xA9.bin"), "caf\xE9.bin");
    EXPECT_EQ(ansi_from_name(kDataUtf8), "???.bin");
    // No best fit: A with a macron is not in 1252, and does not become a plain A.
    EXPECT_EQ(ansi_from_name("\xC4\x80.bin"), "?.bin");
    EXPECT_EQ(ansi_from_name("caf\xE9.bin"), "caf\xE9.bin");
  } else {
    GTEST_SKIP() << "code page " << acp << " has no cases here";
  }
  EXPECT_EQ(ansi_from_name("PLAIN.BIN"), "PLAIN.BIN");
}

std::wstring from_cp932(const char* sjis) {
  int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, sjis, -1, nullptr, 0);
  EXPECT_GT(n, 0) << "code page 932 cannot read " << sjis;
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, sjis, -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n) - 1);
  return wide;
}

// A console is given the UTF-8 form of each text as wide characters: they must be the
// characters of its Shift_JIS form, which redirected output keeps.
TEST(TextWin32Test, ConsoleGetsTheCharactersOfTheShiftJisTexts) {
  for (int line = 0; line < kHelpLineCount; ++line) {
    const TextForms& forms = help_line_forms(line);
    EXPECT_EQ(console_wide_from_utf8(japanese_utf8(forms), std::strlen(japanese_utf8(forms))),
              from_cp932(forms.sjis))
        << "help line " << line;
  }
  for (TextId id : {TextId::BadCommandLine, TextId::MemoryTooSmall, TextId::MemoryRefused}) {
    const TextForms& forms = text_forms(id);
    EXPECT_EQ(console_wide_from_utf8(japanese_utf8(forms), std::strlen(japanese_utf8(forms))),
              from_cp932(forms.sjis))
        << "message " << static_cast<int>(id);
  }
}

TEST(TextWin32Test, ConsoleLinesEndWithCarriageReturnAndLineFeed) {
  const char text[] = "Load : \xE3\x83\x87.BIN\n\nEnd";
  EXPECT_EQ(console_wide_from_utf8(text, std::strlen(text)), L"Load : \u30C7.BIN\r\n\r\nEnd");
  EXPECT_EQ(console_wide_from_utf8("", 0), L"");
}

}  // namespace
}  // namespace romweld
