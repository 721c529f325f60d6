#include "kinds/file_kinds.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "text/ascii.h"

namespace romweld {
namespace {

// The parts are std::string so that comparing them with the char arrays of PathParts compares
// text, not pointers.
struct SplitCase {
  std::string name;
  std::string drive, directory, base, extension;
};

TEST(SplitPath, DividesTheNameIntoItsFourParts) {
  const SplitCase cases[] = {
      {"ROM", "", "", "ROM", ""},
      {"", "", "", "", ""},
      {"ROM.HEX", "", "", "ROM", ".HEX"},
      {"ARCHIVE.TAR.MOT", "", "", "ARCHIVE.TAR", ".MOT"},
      {"ROM.", "", "", "ROM", "."},
      {".HEX", "", "", "", ".HEX"},
      {"A:.S28", "A:", "", "", ".S28"},
      {"B:", "B:", "", "", ""},
      {"C:\\TOOLS\\ROM.S19", "C:", "\\TOOLS\\", "ROM", ".S19"},
      {"c:rom.bin", "c:", "", "rom", ".bin"},
      {"x:y:z", "x:", "", "y:z", ""},
      {":A.HEX", "", "", ":A", ".HEX"},
      {"/ROM.HEX", "", "/", "ROM", ".HEX"},
      {"out/", "", "out/", "", ""},
      // A dot in the directory part is never an extension.
      {"ROM.V1/IMAGE", "", "ROM.V1/", "IMAGE", ""},
      {"ROM.V1\\IMAGE", "", "ROM.V1\\", "IMAGE", ""},
      {"a.b/c.d\\e.f/g", "", "a.b/c.d\\e.f/", "g", ""},
      {"a.b/c.d\\ROM.MOT", "", "a.b/c.d\\", "ROM", ".MOT"},
      // Shift_JIS: the katakana so (83 5C) has a trail byte 0x5C that is no separator.
      {"\x83\x5C.HEX", "", "", "\x83\x5C", ".HEX"},
      {"DIR\\\x83\x5C\\X.BIN", "", "DIR\\\x83\x5C\\", "X", ".BIN"},
      {"A:\x83\x5C\x83\x5C.S19", "A:", "", "\x83\x5C\x83\x5C", ".S19"},
      {"\xE0\x5C"
       "A.MOT",
       "", "",
       "\xE0\x5C"
       "A",
       ".MOT"},
      {"\xFC\x2F"
       "A.MOT",
       "", "",
       "\xFC\x2F"
       "A",
       ".MOT"},  // 0x2F after a lead byte too
      // A dot that is a trail byte is no dot.
      {"AB\x81.HEX", "", "", "AB\x81.HEX", ""},
      // A lead byte at the very end ends the scan.
      {"ROM.\x83", "", "", "ROM", ".\x83"},
      {"DIR\\\x9F", "", "DIR\\", "\x9F", ""},
      // Half-width katakana (A1..DF) and bytes 80, A0, FD..FF are single bytes.
      {"\xBF\\\xB1.HEX", "", "\xBF\\", "\xB1", ".HEX"},
      {"\x80\\\xA0.S", "", "\x80\\", "\xA0", ".S"},
      {"\xFD\\\xFF.S", "", "\xFD\\", "\xFF", ".S"},
      // A name that is valid UTF-8 is read byte by byte: no byte of its characters
      // beyond ASCII takes the byte after it, though many lie in the lead-byte range.
      {"\xE3\x83\x96\xE3\x83\xBC\xE3\x83\x88.hex", "", "",  // ブート.hex
       "\xE3\x83\x96\xE3\x83\xBC\xE3\x83\x88", ".hex"},
      {"\xE8\xB5\xB7\xE5\x8B\x95.hex", "", "", "\xE8\xB5\xB7\xE5\x8B\x95", ".hex"},  // 起動.hex
      {"\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82.mot", "", "",                               // Тест.mot
       "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82", ".mot"},
      {"\xCE\x9A\xCF\x8E\xCE\xB4\xCE\xB9\xCE\xBA\xCE\xB1\xCF\x82.s28", "", "",  // Κώδικας.s28
       "\xCE\x9A\xCF\x8E\xCE\xB4\xCE\xB9\xCE\xBA\xCE\xB1\xCF\x82", ".s28"},
      {"B:\xE3\x83\x96\xE3\x83\xBC\xE3\x83\x88.S19", "B:", "",  // B:ブート.S19
       "\xE3\x83\x96\xE3\x83\xBC\xE3\x83\x88", ".S19"},
      {"\xE3\x83\x88.", "", "", "\xE3\x83\x88", "."},  // ト.
      // ファームウェア/ブート.hex: a file in a folder whose name is UTF-8 too.
      {"\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\xA6\xE3\x82\xA7\xE3\x82\xA2/"
       "\xE3\x83\x96\xE3\x83\xBC\xE3\x83\x88.hex",
       "", "\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\xA6\xE3\x82\xA7\xE3\x82\xA2/",
       "\xE3\x83\x96\xE3\x83\xBC\xE3\x83\x88", ".hex"},
      // ソフト\起動.S37, with '\' as its separator.
      {"\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\\\xE8\xB5\xB7\xE5\x8B\x95.S37", "",
       "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\\", "\xE8\xB5\xB7\xE5\x8B\x95", ".S37"},
      // ロム.版/イメージ: the folder's last byte (88) comes before its '/'.
      {"\xE3\x83\xAD\xE3\x83\xA0.\xE7\x89\x88/\xE3\x82\xA4\xE3\x83\xA1\xE3\x83\xBC\xE3\x82\xB8", "",
       "\xE3\x83\xAD\xE3\x83\xA0.\xE7\x89\x88/", "\xE3\x82\xA4\xE3\x83\xA1\xE3\x83\xBC\xE3\x82\xB8",
       ""},
      // The same names in Shift_JIS are read as before.
      {"\x83\x75\x81\x5B\x83\x67.hex", "", "", "\x83\x75\x81\x5B\x83\x67", ".hex"},  // ブート.hex
      {"\x83\x5C\x83\x74\x83\x67\\\x8B\x4E\x93\xAE.S37", "",  // ソフト\起動.S37
       "\x83\x5C\x83\x74\x83\x67\\", "\x8B\x4E\x93\xAE", ".S37"},
      // Nearly UTF-8, so Shift_JIS, where 88 takes the dot: an overlong form, a
      // surrogate, a code above U+10FFFF, a sequence cut short.
      {"\xE0\x82\x88.hex", "", "", "\xE0\x82\x88.hex", ""},
      {"\xED\xA0\x88.hex", "", "", "\xED\xA0\x88.hex", ""},
      {"\xF4\x90\x80\x88.hex", "", "", "\xF4\x90\x80\x88.hex", ""},
      {"\xE3\x83\x88\xE3\x88.hex", "", "", "\xE3\x83\x88\xE3\x88.hex", ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(test::hex_dump(c.name) + "  " + c.name);
    PathParts parts;
    split_path(c.name.c_str(), &parts);
    EXPECT_EQ(parts.drive, c.drive);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.base, c.base);
    EXPECT_EQ(parts.extension, c.extension);
  }
}

// Each part is cut on its own, after the split points have been found in the full name, so a long
// directory does not shift the base or the extension. The directory is 301 characters with its
// slash, and the cut takes the slash away; the extension is 301 with its dot, and keeps the dot
// and 254 letters.
TEST(SplitPath, CutsEachPartTo255Characters) {
  std::string dir(300, 'd');
  std::string base(300, 'b');
  std::string ext = "." + std::string(300, 'e');
  PathParts parts;
  std::string name = "Z:" + dir + "/" + base + ext;
  split_path(name.c_str(), &parts);
  EXPECT_STREQ(parts.drive, "Z:");
  EXPECT_EQ(parts.directory, dir.substr(0, 255));
  EXPECT_EQ(parts.base, base.substr(0, 255));
  EXPECT_EQ(parts.extension, ext.substr(0, 255));
}

struct ExtensionCase {
  const char* extension;
  FileKind kind;
  SRecordWidth width;
};

// The whole extension has to match, dot included, so ".HE", ".HEXX" and "HEX" all fall through to
// the final row. ".BIN" has no row of its own and gets its binary kind in the same way.
TEST(LookupExtension, FindsTheRowOfTheExtension) {
  const ExtensionCase cases[] = {
      {".HEX", FileKind::IntelHex, 0},
      {".hex", FileKind::IntelHex, 0},
      {".Hex", FileKind::IntelHex, 0},
      {".S", FileKind::SRecord, 0},
      {".s", FileKind::SRecord, 0},
      {".SR", FileKind::SRecord, 0},
      {".S68", FileKind::SRecord, 0},
      {".MOT", FileKind::SRecord, 0},
      {".mot", FileKind::SRecord, 0},
      {".S19", FileKind::SRecord, 1},
      {".s19", FileKind::SRecord, 1},
      {".S28", FileKind::SRecord, 2},
      {".s37", FileKind::SRecord, 3},
      // Anything else is binary.
      {".S1", FileKind::Binary, 0},
      {".HEXX", FileKind::Binary, 0},
      {".HE", FileKind::Binary, 0},
      {"HEX", FileKind::Binary, 0},
      {".BIN", FileKind::Binary, 0},
      {".TXT", FileKind::Binary, 0},
      {".", FileKind::Binary, 0},
      {"", FileKind::Binary, 0},
      {".S\xB9\xB9", FileKind::Binary, 0},  // bytes above 7F are never folded
  };
  for (const ExtensionCase& c : cases) {
    SCOPED_TRACE(c.extension);
    const ExtensionRow& row = lookup_extension(c.extension);
    EXPECT_EQ(row.kind, c.kind);
    EXPECT_EQ(row.width, c.width);
  }
}

// The empty word gives -1 although the table ends with an empty string, because the loop stops at
// that entry before comparing it. "S19" is an extension without its dot, not a kind word.
TEST(KindWord, MatchesTheWholeWordInEitherCase) {
  const std::pair<const char*, int> cases[] = {
      {"BIN", 0},  {"bin", 0},   {"HEX", 1}, {"hex", 1}, {"Mot", 2},   {"mOT", 2},
      {"S19", -1}, {"HEXX", -1}, {"HE", -1}, {"", -1},   {"SREC", -1},
  };
  for (const auto& [word, kind] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(lookup_kind_word(word), kind);
  }
}

// lookup_kind_word returns a bare index, so it agrees with FileKind only while the tables keep the
// order of the enum. Reordering either one would fail here.
TEST(KindWord, DisplayNamesFollowTheKinds) {
  EXPECT_STREQ(kind_names[static_cast<int>(FileKind::Binary)], "Binary data");
  EXPECT_STREQ(kind_names[static_cast<int>(FileKind::IntelHex)], "HEX data");
  EXPECT_STREQ(kind_names[static_cast<int>(FileKind::SRecord)], "S record data");
  EXPECT_EQ(lookup_kind_word(kind_keyword_table[0]), static_cast<int>(FileKind::Binary));
  EXPECT_EQ(lookup_kind_word(kind_keyword_table[1]), static_cast<int>(FileKind::IntelHex));
  EXPECT_EQ(lookup_kind_word(kind_keyword_table[2]), static_cast<int>(FileKind::SRecord));
  EXPECT_STREQ(kind_keyword_table[3], "");
}

// The unequal pairs of single characters, such as "[" 5B and "{" 7B, differ by 20 hex just as
// upper and lower case letters do, so a comparison that merely ignored that bit would call them
// equal. C8 and E8 are the same distance apart above the ASCII range.
TEST(CaseBlindCompare, FoldsOnlyTheAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},          {".hex", ".HEX", true},
      {"azAZ", "AZaz", true},  {".HE", ".HEX", false},
      {".HEX", ".HE", false},  {"[", "{", false},
      {"@", "`", false},       {"^", "~", false},
      {"\xC8", "\xE8", false}, {"\x83\x5C", "\x83\x5C", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(ascii_equal_ignoring_case(c.a, c.b), c.equal);
  }
}

}  // namespace
}  // namespace romweld
