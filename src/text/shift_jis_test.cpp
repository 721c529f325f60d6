#include "text/shift_jis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <iconv.h>
#endif

#include "support/test_support.h"

namespace romweld {
namespace {

// UTF-8 of one code point.
std::string utf8_of(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(ShiftJis, CharactersOfCodePage932) {
  struct Case {
    const char* bytes;
    uint32_t code_point;
  };
  // Each from the code page's published mapping, not from the table.
  const Case cases[] = {
      {"A", 0x41},          {"\x5C", 0x5C},  // a backslash, not a yen sign
      {"\x7E", 0x7E},                        // a tilde, not an overline
      {"\xA1", 0xFF61},                      // half-width ideographic full stop
      {"\xB1", 0xFF71},                      // half-width katakana a
      {"\xDF", 0xFF9F},                      // half-width semi-voiced mark, the last single byte
      {"\x81\x40", 0x3000},                  // ideographic space, the first double-byte character
      {"\x81\x5C", 0x2015},                  // horizontal bar
      {"\x81\x5F", 0xFF3C},                  // full-width backslash
      {"\x81\x60", 0xFF5E},                  // full-width tilde
      {"\x81\x7C", 0xFF0D},                  // full-width hyphen-minus
      {"\x82\x4F", 0xFF10},                  // full-width digit zero
      {"\x82\xA0", 0x3042},                  // hiragana a
      {"\x83\x5C", 0x30BD},                  // katakana so, whose second byte is 5C
      {"\x83\x65", 0x30C6},                  // katakana te
      {"\x83\x9F", 0x0391},                  // Greek capital alpha
      {"\x84\x40", 0x0410},                  // Cyrillic capital a
      {"\x88\x9F", 0x4E9C},                  // the first kanji of level 1
      {"\x93\xFA", 0x65E5},                  // kanji sun (day)
      {"\x96\x7B", 0x672C},                  // kanji book (origin)
      {"\x98\x9F", 0x5F0C},                  // the first kanji of level 2
      {"\xEA\xA4", 0x7199},                  // the last kanji of level 2
      {"\x87\x40", 0x2460},                  // NEC special: circled digit one
      {"\x87\x54", 0x2160},                  // NEC special: Roman numeral one
      {"\x87\x82", 0x2116},                  // NEC special: numero sign
      {"\xED\x40", 0x7E8A},                  // NEC-selected IBM extension
      {"\xFA\x40", 0x2170},                  // IBM extension: small Roman numeral one
      {"\xFA\x5C", 0x7E8A},                  // IBM extension, the same kanji as ED 40
      {"\xFC\x4B", 0x9ED1},                  // the last character of the code page
      {"\xF0\x40", 0xE000},                  // user-defined area, first
      {"\xF9\xFC", 0xE757},                  // user-defined area, last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::hex_dump(c.bytes));
    std::string got;
    ASSERT_EQ(utf8_from_shift_jis(c.bytes, std::char_traits<char>::length(c.bytes), &got), 0);
    EXPECT_EQ(test::hex_dump(got), test::hex_dump(utf8_of(c.code_point)));
  }
}

TEST(ShiftJis, NamesThatDoNotConvert) {
  const char* const cases[] = {
      "\x80",
      "\xA0",
      "\xFD",
      "\xFE",
      "\xFF",
      "\xFF\xFE.bin",  // a name that is neither UTF-8 nor Shift_JIS
      "\x81",          // a lead byte at the very end
      "a\x83",
      "\x81\x3F",  // below the trail bytes
      "\x81\x7F",  // the one gap among them
      "\x81\xFD",  // above them
      "\x81\xAD",  // a place of row 81 without a character
      "\x85\x40",  // a row without any
      "\xEB\x40",
      "\xFC\x4C",  // past the last character
      "\xFC\x5C",
      "\x83\x65\x83\x58\x83\x67\xFC\x5C.bin",  // テスト, then no character
  };
  for (const char* bytes : cases) {
    SCOPED_TRACE(test::hex_dump(bytes));
    std::string kept = "kept";
    EXPECT_EQ(utf8_from_shift_jis(bytes, std::char_traits<char>::length(bytes), &kept), -1);
    EXPECT_EQ(kept, "kept");
  }
}

TEST(ShiftJis, NamesThatConvert) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"ROM.BIN", "ROM.BIN"},
      // テスト.bin
      {"\x83\x65\x83\x58\x83\x67.bin", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.bin"},
      // ｿﾌﾄ\DATA.BIN: half-width katakana and a backslash
      {"\xBF\xCC\xC4\\DATA.BIN", "\xEF\xBD\xBF\xEF\xBE\x8C\xEF\xBE\x84\\DATA.BIN"},
      // ソフト\起動.hex: the 5C of so is its second byte, the next 5C a backslash
      {"\x83\x5C\x83\x74\x83\x67\\\x8B\x4E\x93\xAE.hex",
       "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\\\xE8\xB5\xB7\xE5\x8B\x95.hex"},
  };
  for (const auto& [bytes, utf8] : cases) {
    SCOPED_TRACE(test::hex_dump(bytes));
    std::string got;
    ASSERT_EQ(utf8_from_shift_jis(bytes, std::char_traits<char>::length(bytes), &got), 0);
    EXPECT_EQ(test::hex_dump(got), test::hex_dump(utf8));
  }
}

#ifdef __GLIBC__
// glibc's converter of the same name; false when it has no character for the bytes.
bool iconv_converts(iconv_t cd, const std::string& bytes, std::string* utf8) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string in = bytes;
  char out[16];
  char* in_p = in.data();
  std::size_t in_left = in.size();
  char* out_p = out;
  std::size_t out_left = sizeof out;
  if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) {
    return false;
  }
  utf8->assign(out, sizeof out - out_left);
  return true;
}
#endif

// Every sequence of one and of two bytes, against the C library's WINDOWS-31J.
// The characters of a name, as the code that looks for '.', '/' and '\' walks them: the
// start of each character, shown as the indexes it visits.
TEST(ShiftJis, NameCharactersAreWholeShiftJisPairsUnlessTheNameIsUtf8) {
  struct Case {
    const char* what;
    const char* name;
    bool shift_jis;
    std::vector<std::size_t> starts;
  };
  const Case cases[] = {
      {"ASCII", "a\\b.c", false, {0, 1, 2, 3, 4}},
      {"a trail byte that is a backslash", "\x95\x5C.c", true, {0, 2, 3}},
      {"a trail byte that is a dot", "\x82\x2E/x", true, {0, 2, 3}},
      {"half-width katakana stand alone", "\xB1\xB2.", true, {0, 1, 2}},
      {"a lead byte at the end", "a\x95", true, {0, 1}},
      {"two pairs in a row", "\x82\xA0\x82\xA2", true, {0, 2}},
      // UTF-8 of U+8868 and U+FF71: the bytes look like lead bytes of Shift_JIS.
      {"valid UTF-8 byte by byte", "\xE8\xA1\xA8\\\xEF\xBD\xB1", false, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t n = std::strlen(c.name);
    bool shift_jis = name_is_shift_jis(c.name, n);
    EXPECT_EQ(shift_jis, c.shift_jis);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < n; i = next_name_character(c.name, n, i, shift_jis)) {
      starts.push_back(i);
    }
    EXPECT_EQ(starts, c.starts);
  }
}

TEST(ShiftJis, AgreesWithTheCLibraryOnEveryPairOfBytes) {
#ifdef __GLIBC__
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-31J");
  // A cross build's C library finds no conversion tables on this machine.
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no WINDOWS-31J in iconv here";
  int differ = 0;
  int converted = 0;
  for (int first = 1; first < 0x100; ++first) {
    for (int second = -1; second < 0x100; ++second) {
      if (second == 0) continue;  // a name holds no zero byte
      std::string bytes(1, static_cast<char>(first));
      if (second >= 0) bytes += static_cast<char>(second);
      std::string want, got;
      bool want_ok = iconv_converts(cd, bytes, &want);
      bool got_ok = utf8_from_shift_jis(bytes.data(), bytes.size(), &got) == 0;
      if (got_ok) ++converted;
      if (want_ok != got_ok || (want_ok && want != got)) {
        if (++differ <= 20) {
          ADD_FAILURE() << test::hex_dump(bytes) << ": C library "
                        << (want_ok ? test::hex_dump(want) : "none") << ", program "
                        << (got_ok ? test::hex_dump(got) : "none");
        }
      }
    }
  }
  iconv_close(cd);
  EXPECT_EQ(differ, 0);
  EXPECT_GT(converted, 30000);  // the sweep met the characters, not only failures
#else
  GTEST_SKIP() << "the oracle is glibc's iconv";
#endif
}

}  // namespace
}  // namespace romweld
