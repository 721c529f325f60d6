#include "kinds/file_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_io.h"
#include "support/test_support.h"

namespace romweld {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What a case needs of the host beyond a folder of files.
enum class Needs {
  Nothing,
  CasesApart,  // file names that tell cases apart, so that twins can exist
  Links,       // symbolic links
  SlashOnly,   // '\' is no separator (POSIX), so names can hold it
  BytesOnly,   // names are their bytes alone (POSIX): a Shift_JIS name is not read
               // in a code page by the system
};

struct SearchCase {
  const char* what;
  // The tree: "NAME/" a folder, "NAME -> TARGET" a symbolic link, "!NAME/" a folder
  // that cannot be read, any other NAME a file that holds its own NAME.
  std::vector<const char*> tree;
  const char* asked;  // inside the temporary folder
  const char* found;  // the tree's file that must be found; nullptr: none
  Needs needs;
};

const SearchCase kCases[] = {
    {"as written", {"Data/", "Data/Boot.Hex"}, "Data/Boot.Hex", "Data/Boot.Hex", Needs::Nothing},
    {"upper-cased", {"UPPER.BIN"}, "upper.bin", "UPPER.BIN", Needs::Nothing},
    {"part by part", {"Data/", "Data/Boot.Hex"}, "data/boot.HEX", "Data/Boot.Hex", Needs::Nothing},
    {"mixed case", {"Data/", "Data/aB.bin"}, "DATA/AB.BIN", "Data/aB.bin", Needs::Nothing},
    {"dot parts",
     {"Data/", "Data/Boot.Hex"},
     "data/../Data/./boot.hex",
     "Data/Boot.Hex",
     Needs::Nothing},
    {"doubled separators",
     {"Data/", "Data/Boot.Hex"},
     "data//boot.hex",
     "Data/Boot.Hex",
     Needs::Nothing},
    // Exact entry first, then the others in byte order: "AB" < "Ab" < "aB" < "ab".
    {"exact entry first",
     {"Mix/", "Mix/ab.bin", "Mix/AB.bin", "Mix/Ab.bin"},
     "mix/Ab.bin",
     "Mix/Ab.bin",
     Needs::CasesApart},
    {"others in byte order",
     {"Mix/", "Mix/ab.bin", "Mix/Ab.bin", "Mix/AB.bin"},
     "mix/aB.BIN",
     "Mix/AB.bin",
     Needs::CasesApart},
    {"twin folders, file in the second",
     {"SUB/", "Sub/", "Sub/data.bin"},
     "sub/data.bin",
     "Sub/data.bin",
     Needs::CasesApart},
    {"twin folders, file in both",
     {"Sub/", "SUB/", "Sub/data.bin", "SUB/data.bin"},
     "sub/data.bin",
     "SUB/data.bin",
     Needs::CasesApart},
    {"exact twin first",
     {"SUB/", "Sub/", "SUB/data.bin", "Sub/DATA.BIN"},
     "Sub/data.bin",
     "Sub/DATA.BIN",
     Needs::CasesApart},
    {"exact twin without the file",
     {"SUB/", "Sub/", "SUB/data.bin"},
     "Sub/DATA.bin",
     "SUB/data.bin",
     Needs::CasesApart},
    {"twins three deep",
     {"A/", "a/", "A/B/", "a/b/", "a/B/", "a/B/c.bin"},
     "a/b/C.BIN",
     "a/B/c.bin",
     Needs::CasesApart},
    {"folder named like the file", {"rom/", "ROM"}, "rom", "ROM", Needs::CasesApart},
    {"folder named like the file, deeper",
     {"sub/", "sub/rom/", "SUB/", "SUB/ROM"},
     "sub/rom",
     "SUB/ROM",
     Needs::CasesApart},
    {"only a folder", {"data.bin/"}, "DATA.BIN", nullptr, Needs::Nothing},
    {"a file taken for a folder", {"here.bin"}, "here.bin/x", nullptr, Needs::Nothing},
    {"no such folder", {"here.bin"}, "nofolder/here.bin", nullptr, Needs::Nothing},
    {"no such file", {"here.bin"}, "gone.bin", nullptr, Needs::Nothing},
    {"a separator at the end", {"here.bin"}, "HERE.BIN/", nullptr, Needs::Nothing},
    {"unreadable folder", {"!Locked/"}, "locked/x.bin", nullptr, Needs::Nothing},
    {"link to a file", {"real.bin", "Link.bin -> real.bin"}, "LINK.BIN", "real.bin", Needs::Links},
    {"link to a folder",
     {"real/", "real/x.bin", "Alias -> real"},
     "alias/X.BIN",
     "real/x.bin",
     Needs::Links},
    {"link loop", {"loop -> loop"}, "LOOP/x.bin", nullptr, Needs::Links},
    {"link loop as the file", {"Loop -> loop2", "loop2 -> Loop"}, "loop", nullptr, Needs::Links},
    {"link to a device", {"Zero.hex -> /dev/zero"}, "zero.hex", nullptr, Needs::Links},
    {"link to nothing", {"Gone.bin -> nothing"}, "gone.bin", nullptr, Needs::Links},
    // Names written where '\' separates folders.
    {"backslash", {"Sub/", "Sub/Data.bin"}, "Sub\\Data.bin", "Sub/Data.bin", Needs::Nothing},
    {"backslash, any case",
     {"Sub/", "Sub/Data.bin"},
     "SUB\\data.BIN",
     "Sub/Data.bin",
     Needs::Nothing},
    {"backslashes and slashes",
     {"a/", "a/b/", "a/b/c.bin"},
     "A\\B/C.BIN",
     "a/b/c.bin",
     Needs::Nothing},
    {"backslash, missing", {"Sub/"}, "sub\\data.bin", nullptr, Needs::Nothing},
    {"a name that holds a backslash comes first",
     {"sub\\data.bin", "sub/", "sub/data.bin"},
     "sub\\data.bin",
     "sub\\data.bin",
     Needs::SlashOnly},
    {"a name that holds a backslash, upper-cased",
     {"SUB\\DATA.BIN", "sub/", "sub/data.bin"},
     "sub\\data.bin",
     "SUB\\DATA.BIN",
     Needs::SlashOnly},
    // Shift_JIS "\x83\x5C\x83\x74\x83\x67" (so-hu-to): the first character ends in 0x5C.
    {"Shift_JIS character that ends in 0x5C",
     {"\x83\x5C\x83\x74\x83\x67/", "\x83\x5C\x83\x74\x83\x67/DATA.BIN"},
     "\x83\x5C\x83\x74\x83\x67\\data.bin",
     "\x83\x5C\x83\x74\x83\x67/DATA.BIN",
     Needs::SlashOnly},
    // UTF-8 "\xC4\x81" (a with macron): read as Shift_JIS, 0x81 would take the '\'.
    {"UTF-8 name",
     {"\xC4\x81/", "\xC4\x81/Data.bin"},
     "\xC4\x81\\DATA.BIN",
     "\xC4\x81/Data.bin",
     Needs::SlashOnly},
    // A list in Shift_JIS, files with UTF-8 names.
    {"Shift_JIS kanji",  // 起動.hex
     {"\xE8\xB5\xB7\xE5\x8B\x95.hex"},
     "\x8B\x4E\x93\xAE.hex",
     "\xE8\xB5\xB7\xE5\x8B\x95.hex",
     Needs::BytesOnly},
    {"Shift_JIS katakana, any case",  // テスト.bin
     {"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.bin"},
     "\x83\x65\x83\x58\x83\x67.BIN",
     "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.bin",
     Needs::BytesOnly},
    {"Shift_JIS half-width katakana",  // ﾃｽﾄ.hex
     {"\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84.hex"},
     "\xC3\xBD\xC4.hex",
     "\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84.hex",
     Needs::BytesOnly},
    // Half-width te and su are C3 BD in Shift_JIS, which is also UTF-8 (y with acute).
    {"Shift_JIS that is valid UTF-8 too",  // ﾃｽ.bin
     {"\xEF\xBE\x83\xEF\xBD\xBD.bin"},
     "\xC3\xBD.BIN",
     "\xEF\xBE\x83\xEF\xBD\xBD.bin",
     Needs::BytesOnly},
    {"valid UTF-8 that is there is taken first",  // ý.bin beside ﾃｽ.bin
     {"\xEF\xBE\x83\xEF\xBD\xBD.bin", "\xC3\xBD.bin"},
     "\xC3\xBD.bin",
     "\xC3\xBD.bin",
     Needs::BytesOnly},
    {"Shift_JIS folder and a backslash",  // ソフト\data.bin: so is 83 5C
     {"\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/DATA.BIN"},
     "\x83\x5C\x83\x74\x83\x67\\data.bin",
     "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/DATA.BIN",
     Needs::BytesOnly},
    {"the list's own bytes first",
     {"\x83\x65\x83\x58\x83\x67.bin", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.bin"},
     "\x83\x65\x83\x58\x83\x67.bin",
     "\x83\x65\x83\x58\x83\x67.bin",
     Needs::BytesOnly},
    {"the list's own bytes in another case first",
     {"\x83\x65\x83\x58\x83\x67.BIN", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.bin"},
     "\x83\x65\x83\x58\x83\x67.bin",
     "\x83\x65\x83\x58\x83\x67.BIN",
     Needs::BytesOnly},
    // Names that do not convert find nothing, not even a file named with the
    // replacement character U+FFFD (EF BF BD) where the bytes had none.
    {"neither UTF-8 nor Shift_JIS",
     {".bin", "\xEF\xBF\xBD\xEF\xBF\xBD.bin", "\xEF\xBF\xBD.bin"},
     "\xFF\xFE.bin",
     nullptr,
     Needs::BytesOnly},
    {"a pair the code page lacks",
     {"\xEF\xBF\xBD.bin", "\xEF\xBF\xBD\\.bin", ".bin"},
     "\xFC\x5C.bin",
     nullptr,
     Needs::BytesOnly},
    {"a lead byte at the end",
     {"\xE3\x83\x86", "\xE3\x83\x86\xEF\xBF\xBD"},
     "\x83\x65\x83",
     nullptr,
     Needs::BytesOnly},
};

// Builds the tree; false when the host cannot make part of it.
bool build(const TempDir& dir, const SearchCase& c, std::vector<fs::path>* locked) {
  for (std::string entry : c.tree) {
    std::error_code error;
    std::size_t arrow = entry.find(" -> ");
    bool lock = entry[0] == '!';
    if (lock) entry.erase(0, 1);
    fs::path path = fs::u8path(dir.file(entry.substr(0, arrow)));
    if (arrow != std::string::npos) {
      fs::create_symlink(fs::u8path(entry.substr(arrow + 4)), path, error);
      if (error) return false;
    } else if (entry.back() == '/') {
      fs::create_directories(path, error);
      if (error) return false;
      if (lock) locked->push_back(path);
    } else {
      test::write_file(dir.file(entry), entry);
    }
  }
  for (const fs::path& path : *locked) fs::permissions(path, fs::perms::none);
  return true;
}

TEST(FileSearch, EveryWayOfNamingAFile) {
  bool cases_apart;
  {
    TempDir probe;
    test::write_file(probe.file("probe"), "");
    cases_apart = !file_is_regular(probe.file("PROBE").c_str());
  }
  bool slash_only = !path_separator('\\');
  bool bytes_only = !names_read_in_code_page();
  for (const SearchCase& c : kCases) {
    SCOPED_TRACE(c.what);
    if ((c.needs == Needs::CasesApart && !cases_apart) ||
        (c.needs == Needs::SlashOnly && !slash_only) ||
        (c.needs == Needs::BytesOnly && !bytes_only)) {
      continue;
    }
    test::reset_module_state();
    TempDir dir;
    std::vector<fs::path> locked;
    bool built = build(dir, c, &locked);
    if (!built && c.needs == Needs::Links) continue;  // no links on this host
    ASSERT_TRUE(built);
    std::string asked = dir.file(c.asked);
    std::string found;
    int result = find_listed_file(asked.c_str(), &found);
    if (c.found == nullptr) {
      EXPECT_EQ(result, -1) << "found " << found;
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(test::read_file(found), c.found) << "found " << found;
    }
    // A second search (from the folders kept) finds the same.
    std::string again;
    EXPECT_EQ(find_listed_file(asked.c_str(), &again), result);
    if (result == 0) {
      EXPECT_EQ(again, found);
    }
    for (const fs::path& path : locked) fs::permissions(path, fs::perms::owner_all);
  }
}

TEST(FileSearch, TwinsAreTriedInByteOrderWhateverTheFolderOrder) {
  TempDir probe;
  test::write_file(probe.file("probe"), "");
  if (file_is_regular(probe.file("PROBE").c_str())) GTEST_SKIP() << "names here ignore case";
  // Made in two orders, so that a search that followed the system's order would differ.
  const std::vector<std::vector<const char*>> orders = {
      {"dAtA/", "DATA/", "Data/", "data/", "DATA/f.bin", "dAtA/f.bin", "Data/f.bin"},
      {"Data/", "data/", "DATA/", "dAtA/", "Data/f.bin", "dAtA/f.bin", "DATA/f.bin"},
  };
  for (const auto& tree : orders) {
    test::reset_module_state();
    TempDir dir;
    for (const char* entry : tree) {
      std::string e = entry;
      if (e.back() == '/') {
        fs::create_directory(dir.file(e));
      } else {
        test::write_file(dir.file(e), e);
      }
    }
    std::string found;
    ASSERT_EQ(find_listed_file(dir.file("data/F.BIN").c_str(), &found), 0);
    EXPECT_EQ(test::read_file(found), "DATA/f.bin");  // "DATA" < "Data" < "dAtA" < "data"
    ASSERT_EQ(find_listed_file(dir.file("Data/F.BIN").c_str(), &found), 0);
    EXPECT_EQ(test::read_file(found), "Data/f.bin");  // the exact folder first
  }
}

TEST(FileSearch, FoldersAreListedOncePerRun) {
  TempDir probe;
  test::write_file(probe.file("probe"), "");
  if (file_is_regular(probe.file("PROBE").c_str())) GTEST_SKIP() << "names here ignore case";
  test::reset_module_state();
  TempDir dir;
  fs::create_directory(dir.file("Sub"));
  test::write_file(dir.file("Sub/a.bin"), "a");
  std::string found;
  ASSERT_EQ(find_listed_file(dir.file("sub/A.BIN").c_str(), &found), 0);
  // A file made after its folder was listed is not seen until the folders are forgotten.
  test::write_file(dir.file("Sub/b.bin"), "b");
  EXPECT_EQ(find_listed_file(dir.file("sub/B.BIN").c_str(), &found), -1);
  forget_folders();
  ASSERT_EQ(find_listed_file(dir.file("sub/B.BIN").c_str(), &found), 0);
  EXPECT_EQ(test::read_file(found), "b");
}

TEST(FileSearch, BackslashesThatSeparateFolders) {
  struct Row {
    const char* name;
    const char* slashed;
  };
  const Row rows[] = {
      {"SUB\\DATA.BIN", "SUB/DATA.BIN"},
      {"\\\\a\\\\b\\", "//a//b/"},
      {"no separator", "no separator"},
      // Shift_JIS: the 0x5C of so (83 5C) and of hyou (95 5C) stays; the others go.
      {"\x83\x5C\\\x95\x5C\\x", "\x83\x5C/\x95\x5C/x"},
      // A lead byte at the very end has no second byte.
      {"a\\\x83", "a/\x83"},
      // Valid UTF-8: every backslash separates, also after 0x81.
      {"\xC4\x81\\\xE3\x82\xBD\\x", "\xC4\x81/\xE3\x82\xBD/x"},
      // Not UTF-8 (an overlong form of '/'), so read as Shift_JIS.
      {"\xC0\xAF\\x", "\xC0\xAF/x"},
      // Not UTF-8 (a surrogate): 0xED is a lead byte, 0xA0 its second; 0x80 stands alone.
      {"\xED\xA0\x80\\x", "\xED\xA0\x80/x"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(test::hex_dump(backslashes_as_slashes(r.name)), test::hex_dump(r.slashed))
        << test::hex_dump(r.name);
  }
}

// The bytes at both ends of the two lead-byte ranges, and those just outside them, each
// before a 5C in a list name: after a lead byte the 5C is part of its character, after
// any other byte it separates a folder from its file.
TEST(FileSearch, LeadBytesAtTheEdgesOfTheirRanges) {
  struct Row {
    unsigned char byte;
    bool lead;
  };
  const Row rows[] = {
      {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
      {0xDF, false}, {0xE0, true}, {0xFC, true}, {0xFD, false},
  };
  for (const Row& r : rows) {
    std::string byte(1, static_cast<char>(r.byte));
    SCOPED_TRACE(test::hex_dump(byte));
    std::string name = byte + "\\x.bin";
    EXPECT_EQ(test::hex_dump(backslashes_as_slashes(name.c_str())),
              test::hex_dump(r.lead ? name : byte + "/x.bin"));
    if (path_separator('\\')) continue;  // on Windows the system reads the name
    test::reset_module_state();
    TempDir dir;
    fs::create_directory(dir.file(byte));
    test::write_file(dir.file(byte + "/x.bin"), "in the folder");
    std::string found;
    int result = find_listed_file(dir.file(name).c_str(), &found);
    if (r.lead) {
      EXPECT_EQ(result, -1) << "found " << found;
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(test::read_file(found), "in the folder");
    }
  }
}

}  // namespace
}  // namespace romweld
