#include "platform/language.h"

#include <gtest/gtest.h>

namespace romweld {
namespace {

constexpr TextLanguage J = TextLanguage::Japanese;
constexpr TextLanguage E = TextLanguage::English;

struct LocaleCase {
  const char* what;
  LocaleVariables variables;  // LC_ALL, LC_MESSAGES, LANG, LANGUAGE; nullptr: not set
  TextLanguage language;
};

TEST(Language, LocaleVariablesChooseTheTexts) {
  const LocaleCase cases[] = {
      {"nothing set", {nullptr, nullptr, nullptr, nullptr}, E},
      {"C", {"C", nullptr, nullptr, nullptr}, E},
      {"POSIX", {nullptr, nullptr, "POSIX", nullptr}, E},
      {"C.UTF-8", {nullptr, nullptr, "C.UTF-8", nullptr}, E},
      {"C.utf8 with a modifier", {nullptr, nullptr, "C.utf8@euro", nullptr}, E},
      {"ja_JP.UTF-8", {nullptr, nullptr, "ja_JP.UTF-8", nullptr}, J},
      {"ja_JP.SJIS", {nullptr, nullptr, "ja_JP.SJIS", nullptr}, J},
      {"ja alone", {nullptr, nullptr, "ja", nullptr}, J},
      {"ja with a modifier", {nullptr, nullptr, "ja@cjknarrow", nullptr}, J},
      {"en_US.UTF-8", {nullptr, nullptr, "en_US.UTF-8", nullptr}, E},
      {"de@euro", {nullptr, nullptr, "de@euro", nullptr}, E},
      {"a locale that is not installed", {nullptr, nullptr, "fr_FR.UTF-8", nullptr}, E},
      {"a made-up name", {nullptr, nullptr, "xx", nullptr}, E},
      {"jam is not ja", {nullptr, nullptr, "jam_XX", nullptr}, E},
      {"JA: the case counts", {nullptr, nullptr, "JA_JP", nullptr}, E},
      {"Cx is not C", {nullptr, nullptr, "Cx", nullptr}, E},
      // Which of the three is the messages locale.
      {"LC_ALL=C over Japanese ones", {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", nullptr}, E},
      {"LC_ALL=ja over the others", {"ja_JP", "fr_FR.UTF-8", "de_DE.UTF-8", nullptr}, J},
      {"LC_ALL in English over Japanese", {"en_GB", "ja_JP.UTF-8", "ja_JP.UTF-8", nullptr}, E},
      {"LC_MESSAGES over LANG", {nullptr, "fr_FR.UTF-8", "ja_JP.UTF-8", nullptr}, E},
      {"LC_MESSAGES over LANG, Japanese", {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", nullptr}, J},
      {"LC_MESSAGES=C over a Japanese LANG", {nullptr, "C", "ja_JP.UTF-8", nullptr}, E},
      {"an empty LC_ALL counts as unset", {"", nullptr, "fr_FR.UTF-8", nullptr}, E},
      {"an empty LC_ALL, Japanese LANG", {"", nullptr, "ja_JP.UTF-8", nullptr}, J},
      {"an empty LC_MESSAGES counts as unset", {nullptr, "", "de_DE", nullptr}, E},
      {"all three empty", {"", "", "", "ja"}, E},
      // LANGUAGE, read only under a messages locale other than C and POSIX.
      {"LANGUAGE under C", {"C", nullptr, nullptr, "ja"}, E},
      {"LANGUAGE under C.UTF-8", {nullptr, nullptr, "C.UTF-8", "ja:de"}, E},
      {"LANGUAGE under POSIX", {nullptr, "POSIX", nullptr, "ja"}, E},
      {"LANGUAGE with no locale set", {nullptr, nullptr, nullptr, "ja"}, E},
      {"LANGUAGE over a Japanese locale", {nullptr, nullptr, "ja_JP.UTF-8", "fr"}, E},
      {"LANGUAGE over an English locale", {nullptr, nullptr, "en_US.UTF-8", "ja"}, J},
      {"LANGUAGE's first entry decides", {nullptr, nullptr, "en_US.UTF-8", "ja_JP:fr"}, J},
      {"LANGUAGE's first entry decides, English", {nullptr, nullptr, "ja_JP.UTF-8", "de:ja"}, E},
      {"an empty first entry is passed over", {nullptr, nullptr, "ja_JP.UTF-8", ":fr"}, E},
      {"empty entries before a Japanese one", {nullptr, nullptr, "en_US.UTF-8", "::ja:fr"}, J},
      {"an empty LANGUAGE", {nullptr, nullptr, "ja_JP.UTF-8", ""}, J},
      {"an empty LANGUAGE, English", {nullptr, nullptr, "de_DE.UTF-8", ""}, E},
      {"LANGUAGE of colons only", {nullptr, nullptr, "ja_JP.UTF-8", ":::"}, J},
      {"LANGUAGE names C", {nullptr, nullptr, "ja_JP.UTF-8", "C"}, E},
      {"LANGUAGE with a territory and a modifier", {nullptr, nullptr, "ja_JP", "de_AT@euro"}, E},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(language_of_locale(c.variables), c.language);
  }
}

TEST(Language, WindowsInterfaceLanguageChoosesTheTexts) {
  struct IdCase {
    uint16_t id;
    TextLanguage language;
  };
  const IdCase cases[] = {
      {0x0411, J},  // ja-JP
      {0x0011, J},  // Japanese, no sublanguage
      {0x0409, E},  // en-US
      {0x0809, E},  // en-GB
      {0x0407, E},  // de-DE
      {0x0804, E},  // zh-CN
      {0x0412, E},  // ko-KR
      {0x0000, E},  // neutral
      {0x0C11, J},  // another sublanguage of Japanese
      {0x0451, E},  // bo-CN: 0x51 holds the bits of 0x11, the primary language is another
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "LANGID 0x" << std::hex << c.id);
    EXPECT_EQ(language_of_windows_id(c.id), c.language);
  }
}

}  // namespace
}  // namespace romweld
