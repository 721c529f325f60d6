// The Japanese locales that the tests run the program under, made for them: a machine
// has them only when its owner generated them, and a fresh one has none.
#pragma once

#include <string>

namespace romweld::test {

/// The folder that holds the locales ja_JP.UTF-8, ja_JP.SJIS and ja_JP (which the C
/// library reads as ja_JP.eucJP), to be given to the program as LOCPATH. They are made
/// with localedef under the build folder the first time a test asks, and kept there.
/// Empty when they cannot be made.
const std::string& japanese_locales();

/// What a test that needs them names when they cannot be made.
inline constexpr const char* kNoJapaneseLocales =
    "the Japanese locales, made by localedef from the sources of Debian's package "
    "locales (apt-get install locales)";

}  // namespace romweld::test
