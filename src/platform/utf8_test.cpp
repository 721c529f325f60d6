#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
}  // namespace romweld
