#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace romweld {
namespace {

TEST(Utf8, TellsUtf8FromOtherBytes) {
  struct Case {
    const char* bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"", true},
      {"plain.bin", true},
      {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.bin", true},  // データ.bin
      {"\xEF\xBD\xB1", true},                              // half-width katakana A
      {"\xF0\x9F\x98\x80", true},                          // four bytes, above the 16-bit range
      {"\xEF\xBB\xBF"
       "a",
       true},                                   // a byte-order mark is a character like others
      {"\x83\x66\x81\x5B\x83\x5E.bin", false},  // データ.bin in Shift_JIS
      {"\xB1\xB2", false},                      // Shift_JIS half-width katakana
      {"caf\xE9", false},                       // code page 1252
      {"\xC0\xAF", false},                      // overlong '/'
      {"\xE0\x80\xAF", false},                  // overlong '/'
      {"\xF0\x80\x80\xAF", false},              // overlong '/'
      {"\xED\xA0\x80", false},                  // a surrogate
      {"\xF4\x90\x80\x80", false},              // above U+10FFFF
      {"\xF5\x80\x80\x80", false},              // no such lead byte
      {"\xE3\x83", false},                      // cut short
      {"\xE3\x83"
       "A",
       false},          // a continuation byte missing
      {"\x80", false},  // a stray continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_utf8(c.bytes, std::strlen(c.bytes)), c.utf8) << c.bytes;
  }
}

// UTF-16 given as little-endian bytes; the big-endian form is the same pairs turned.
TEST(Utf8, Utf16BecomesUtf8) {
  using namespace std::string_literals;
  struct Case {
    std::string little;  // the UTF-16LE bytes
    bool converts;
    std::string utf8;
  };
  const Case cases[] = {
      {""s, true, ""s},
      {"a\0.\0b\0i\0n\0 \0\x30\0\r\0\n\0"s, true, "a.bin 0\r\n"s},
      {"\0\0"s, true, "\0"s},  // U+0000
      {"\x7F\0\x80\0\xFF\x07\x00\x08"s, true,
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"s},  // each length's edges
      {"\xC7\x30\xFC\x30\xBF\x30"s, true, "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF"s},  // データ
      {"\xFF\xD7\x00\xE0\xFF\xFF"s, true,
       "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"s},         // beside the surrogates
      {"\x3D\xD8\x00\xDE"s, true, "\xF0\x9F\x98\x80"s},  // a pair: U+1F600
      {"\x00\xD8\x00\xDC"s, true, "\xF0\x90\x80\x80"s},  // the first pair: U+10000
      {"\xFF\xDB\xFF\xDF"s, true, "\xF4\x8F\xBF\xBF"s},  // the last pair: U+10FFFF
      {"a\0b"s, false, ""s},                             // an odd count
      {"\x3D\xD8"s, false, ""s},                         // a high surrogate at the end
      {"\x3D\xD8"
       "a\0"s,
       false, ""s},                               // a high one before a character
      {"\x3D\xD8\x3D\xD8\x00\xDE"s, false, ""s},  // two high ones
      {"\x00\xDE"
       "a\0"s,
       false, ""s},  // a low one alone
  };
  for (const Case& c : cases) {
    std::string big = c.little;
    for (std::size_t i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
    for (bool big_endian : {false, true}) {
      const std::string& bytes = big_endian ? big : c.little;
      SCOPED_TRACE(testing::Message() << (big_endian ? "big-endian " : "little-endian ")
                                      << testing::PrintToString(bytes));
      std::string out = "old";
      int result = utf8_from_utf16(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size(), big_endian, &out);
      EXPECT_EQ(result, c.converts ? 0 : -1);
      if (c.converts) {
        EXPECT_EQ(out, c.utf8);
      }
    }
  }
}

}  // namespace
}  // namespace romweld
