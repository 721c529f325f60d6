#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/address_span.h"
#include "image/memory_image.h"
#include "kinds/save_dispatch.h"
#include "run/options.h"
#include "support/test_support.h"

namespace romweld {
namespace {

namespace fs = std::filesystem;

// Saves run in this process, with faults that the output layer makes on request, each
// with the temporary file as the file system makes it (without a name where it can) and
// with a named one (as on FAT); the runs of the built program under real faults are in
// tests/save_test.cpp.
class SaveOutput : public test::FreshImage<0xFF> {
 protected:
  void SetUp() override {
    FreshImage::SetUp();
    for (uint32_t i = 0; i < kImageSize; ++i) image_put(i, static_cast<uint8_t>(i * 7));
    overall_span = AddressSpan{0, kImageSize - 1, kImageSize};
    overall_valid = true;
  }
  void TearDown() override {
    output_simulate_fault(OutputFault::None);
    output_simulate_fsync_failure(0);
    FreshImage::TearDown();
  }

  // Saves to the file of the temporary folder; the console of the save.
  std::string save(const std::string& name, int* result) {
    std::string path = dir_.file(name);
    std::memcpy(output_name, path.c_str(), path.size() + 1);
    return test::capture_stdout([&] { *result = save_image(); });
  }

  std::string image_bytes() const {
    std::string bytes;
    for (uint32_t i = 0; i < kImageSize; ++i) bytes += static_cast<char>(image_get(i));
    return bytes;
  }

  std::vector<std::string> entries() const { return test::entries(dir_.path()); }

  static constexpr uint32_t kImageSize = 0x12345;  // more than one buffer of the stream
  test::TempDir dir_;
};

TEST_F(SaveOutput, AFailureAtTheEndLeavesTheOutputAsItWas) {
  struct FaultCase {
    const char* what;
    OutputFault fault;
    int fsync_error;  // the fsync of the temporary file fails with it
    bool existing;
  };
  const FaultCase cases[] = {
      {"close, new output", OutputFault::Close, 0, false},
      {"close, existing output", OutputFault::Close, 0, true},
      {"rename, new output", OutputFault::Rename, 0, false},
      {"rename, existing output", OutputFault::Rename, 0, true},
      {"fsync EIO, new output", OutputFault::None, EIO, false},
      {"fsync EIO, existing output", OutputFault::None, EIO, true},
      {"fsync ENOSPC, new output", OutputFault::None, ENOSPC, false},
      {"fsync ENOSPC, existing output", OutputFault::None, ENOSPC, true},
  };
  for (const FaultCase& c : cases) {
    for (bool named : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", named temporary file" : ""));
      std::error_code ignored;
      fs::remove(dir_.file("OUT.BIN"), ignored);
      if (c.existing) test::write_file(dir_.file("OUT.BIN"), "old image");
      output_simulate_fault(c.fault, 0, named);
      output_simulate_fsync_failure(c.fsync_error);
      int result = 0;
      std::string console = save("OUT.BIN", &result);
      EXPECT_EQ(result, -1);
      ASSERT_GE(console.size(), 20u);
      EXPECT_EQ(console.substr(console.size() - 20), "Err:File write err.\n") << console;
      if (c.existing) {
        EXPECT_EQ(test::read_file(dir_.file("OUT.BIN")), "old image");
        EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BIN"});
      } else {
        EXPECT_TRUE(entries().empty()) << entries().front();
      }
    }
  }
}

TEST_F(SaveOutput, ASaveReplacesTheOutputWhole) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary file" : "temporary file as the file system makes it");
    test::write_file(dir_.file("OUT.BIN"), std::string(0x20000, 'o'));
    std::error_code ignored;
    auto before = fs::hard_link_count(dir_.file("OUT.BIN"), ignored);
    struct stat old;
    ASSERT_EQ(stat(dir_.file("OUT.BIN").c_str(), &old), 0);
    output_simulate_fault(OutputFault::None, 0, named);
    int result = -1;
    save("OUT.BIN", &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(test::read_file(dir_.file("OUT.BIN")) == image_bytes());
    EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BIN"});
    EXPECT_EQ(fs::hard_link_count(dir_.file("OUT.BIN"), ignored), before);
#ifndef _WIN32
    struct stat now;
    ASSERT_EQ(stat(dir_.file("OUT.BIN").c_str(), &now), 0);
    EXPECT_NE(now.st_ino, old.st_ino) << "the output was written in place";
#endif
  }
}

TEST_F(SaveOutput, AHardLinkedOutputGetsTheImageUnderEveryName) {
  test::write_file(dir_.file("OUT.BIN"), "old image");
  std::error_code made;
  fs::create_hard_link(dir_.file("OUT.BIN"), dir_.file("OTHER.BIN"), made);
  if (made) GTEST_SKIP() << "no hard links here: " << made.message();
  if (fs::hard_link_count(dir_.file("OUT.BIN")) != 2) GTEST_SKIP() << "links are not counted here";
  // The temporary file that is copied from has no name from the moment it is open, made
  // without one or named: no end of the run can leave it behind.
  for (bool named : {false, true}) {
    output_simulate_fault(OutputFault::None, 0, named);
    ASSERT_GE(output_open(dir_.file("OUT.BIN").c_str()), 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"OTHER.BIN", "OUT.BIN"}));
    output_discard();
  }
  output_simulate_fault(OutputFault::None);

  int result = -1;
  save("OUT.BIN", &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(test::read_file(dir_.file("OTHER.BIN")) == image_bytes());
  EXPECT_EQ(fs::hard_link_count(dir_.file("OUT.BIN")), 2u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"OTHER.BIN", "OUT.BIN"}));

  // A copy that fails half-way is reported, and no temporary file stays behind.
  output_simulate_fault(OutputFault::Copy);
  save("OUT.BIN", &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(entries(), (std::vector<std::string>{"OTHER.BIN", "OUT.BIN"}));
  EXPECT_EQ(fs::hard_link_count(dir_.file("OUT.BIN")), 2u);
}

// The output as a test leaves it: new (absent), an existing file, or a symbolic link to
// an existing file.
enum class Output : uint8_t { New, Existing, Link };

TEST_F(SaveOutput, OnlyAFolderThatRefusesPermissionIsWrittenInPlace) {
  struct MakeCase {
    int error;
    bool in_place;  // the folder refused: the image goes into the output itself
  };
  const MakeCase cases[] = {
      {ENOSPC, false}, {EIO, false},   {EMFILE, false}, {EROFS, false},
      {EINTR, false},  {EACCES, true}, {EPERM, true},
#ifdef EDQUOT
      {EDQUOT, false},
#endif
  };
  for (const MakeCase& c : cases) {
    for (Output output : {Output::New, Output::Existing, Output::Link}) {
      SCOPED_TRACE(std::string(std::strerror(c.error)) + ", output " +
                   std::to_string(static_cast<int>(output)));
      for (const std::string& name : entries()) fs::remove(dir_.file(name));
      if (output != Output::New) test::write_file(dir_.file("REAL.BIN"), "old image");
      if (output == Output::Link) {
        std::error_code made;
        fs::create_symlink("REAL.BIN", dir_.file("OUT.BIN"), made);
        if (made) continue;  // no symbolic links here
      }
      std::string target = output == Output::New ? "OUT.BIN" : "REAL.BIN";
      std::string saved = output == Output::Existing ? "REAL.BIN" : "OUT.BIN";
      std::vector<std::string> before = entries();
      output_simulate_fault(OutputFault::MakeTemporary, c.error);
      int result = c.in_place ? -1 : 0;
      std::string console = save(saved, &result);
      output_simulate_fault(OutputFault::None);
      if (c.in_place) {
        EXPECT_EQ(result, 0) << console;
        EXPECT_TRUE(test::read_file(dir_.file(target)) == image_bytes());
      } else {
        EXPECT_EQ(result, -1);
        EXPECT_NE(console.find(")\nErr:File write err.\n"), std::string::npos) << console;
        if (output == Output::New) {
          EXPECT_FALSE(test::file_present(dir_.file(target)));
        } else {
          EXPECT_EQ(test::read_file(dir_.file(target)), "old image");
        }
        EXPECT_EQ(entries(), before);
      }
      if (output == Output::Link) {
        EXPECT_TRUE(fs::is_symlink(dir_.file("OUT.BIN")));
      }
    }
  }
}

#ifndef _WIN32
TEST_F(SaveOutput, ALinkThatCannotBeStatedFailsTheSaveUntouched) {
  test::write_file(dir_.file("REAL.BIN"), "old image");
  std::error_code made;
  fs::create_symlink("REAL.BIN", dir_.file("OUT.BIN"), made);
  if (made) GTEST_SKIP() << "no symbolic links here: " << made.message();
  for (int error : {EIO, EACCES, ELOOP, ENAMETOOLONG, ENOMEM}) {
    SCOPED_TRACE(std::strerror(error));
    output_simulate_fault(OutputFault::Stat, error);
    for (const char* name : {"OUT.BIN", "NEW.BIN"}) {
      int result = 0;
      std::string console = save(name, &result);
      EXPECT_EQ(result, -1) << name;
      EXPECT_NE(console.find(")\nErr:File write err.\n"), std::string::npos) << console;
    }
    EXPECT_TRUE(fs::is_symlink(dir_.file("OUT.BIN")));
    EXPECT_EQ(test::read_file(dir_.file("REAL.BIN")), "old image");
    EXPECT_EQ(entries(), (std::vector<std::string>{"OUT.BIN", "REAL.BIN"}));
  }
}

TEST_F(SaveOutput, TheOutputKeepsItsModeAndARefusedModeChangeStopsNoSave) {
  struct stat st;
  if (stat(dir_.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) GTEST_SKIP();
  mode_t mask = umask(022);
  struct ModeCase {
    const char* what;
    bool existing;
    mode_t old_mode;
    bool refused;   // the file system refuses to change the temporary file's mode
    mode_t wanted;  // the output's mode after the save
  };
  const ModeCase cases[] = {
      {"new output", false, 0, false, 0644},
      {"new output, mode change refused", false, 0, true, 0644},
      {"existing 0640", true, 0640, false, 0640},
      {"existing 0640, mode change refused", true, 0640, true, 0640},
      // Bits that the umask takes off at creation need a change of mode: where it is
      // refused, the output gets what the file system gave.
      {"existing 0664", true, 0664, false, 0664},
      {"existing 0664, mode change refused", true, 0664, true, 0644},
  };
  for (const ModeCase& c : cases) {
    for (bool named : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", named temporary file" : ""));
      std::error_code ignored;
      fs::remove(dir_.file("OUT.BIN"), ignored);
      if (c.existing) {
        test::write_file(dir_.file("OUT.BIN"), "old image");
        chmod(dir_.file("OUT.BIN").c_str(), c.old_mode);
      }
      output_simulate_fault(c.refused ? OutputFault::SetMode : OutputFault::None, 0, named);
      int result = -1;
      save("OUT.BIN", &result);
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(test::read_file(dir_.file("OUT.BIN")) == image_bytes());
      ASSERT_EQ(stat(dir_.file("OUT.BIN").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.wanted);
      EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BIN"});
    }
  }
  umask(mask);
}
#endif

#ifndef _WIN32
// The new file takes the old one's owner and group where the user may give them: root
// saving over another user's output leaves it that user's.
TEST_F(SaveOutput, AReplacedOutputKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  constexpr uid_t kOther = 65534;
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary file" : "temporary file as the file system makes it");
    test::write_file(dir_.file("OUT.BIN"), "old image");
    ASSERT_EQ(chown(dir_.file("OUT.BIN").c_str(), kOther, kOther), 0);
    output_simulate_fault(OutputFault::None, 0, named);
    int result = -1;
    save("OUT.BIN", &result);
    EXPECT_EQ(result, 0);
    struct stat now;
    ASSERT_EQ(stat(dir_.file("OUT.BIN").c_str(), &now), 0);
    EXPECT_EQ(now.st_uid, kOther);
    EXPECT_EQ(now.st_gid, kOther);
    EXPECT_TRUE(test::read_file(dir_.file("OUT.BIN")) == image_bytes());
  }
}
#endif

TEST_F(SaveOutput, NamesWhereNoFileCanStandFailBeforeAnythingIsWritten) {
  fs::create_directory(dir_.file("folder"));
  const char* names[] = {"folder", "missing/OUT.BIN", "OUT.BIN/"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(output_open(dir_.file(name).c_str()), -1);
  }
  EXPECT_EQ(output_open(""), -1);
  EXPECT_EQ(entries(), std::vector<std::string>{"folder"});
}

TEST_F(SaveOutput, DiscardRemovesTheTemporaryFileAndKeepsTheOutput) {
  test::write_file(dir_.file("OUT.BIN"), "old image");
  // Named, the temporary file stands beside the output from the start, and its name
  // tells whose output it is.
  output_simulate_fault(OutputFault::None, 0, true);
  ASSERT_GE(output_open(dir_.file("OUT.BIN").c_str()), 0);
  std::vector<std::string> names = entries();
  ASSERT_EQ(names.size(), 2u) << "the temporary file stands beside the output";
  EXPECT_EQ(names[0].rfind(".OUT.BIN.romweld-", 0), 0u) << names[0];
  EXPECT_EQ(names[0].size(), std::string(".OUT.BIN.romweld-XXXXXX").size()) << names[0];
  output_discard();
  EXPECT_EQ(test::read_file(dir_.file("OUT.BIN")), "old image");
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BIN"});

  // The signal handlers' removal leaves nothing for the discard to do (on Windows the
  // name goes when the file is closed).
  ASSERT_GE(output_open(dir_.file("NEW.HEX").c_str()), 0);
  output_remove_temporary();
#ifndef _WIN32
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BIN"});
#endif
  output_discard();
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BIN"});

#ifdef __linux__
  // Where the file system makes files without a name, nothing stands beside the output
  // until the save is committed.
  output_simulate_fault(OutputFault::None);
  ASSERT_GE(output_open(dir_.file("OUT.BIN").c_str()), 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BIN"});
  output_discard();
  EXPECT_EQ(test::read_file(dir_.file("OUT.BIN")), "old image");
#endif
}

// The temporary file's name is the output's with 16 bytes more, within the 255 bytes of
// a folder entry: a longer output name lends only its start, cut between whole UTF-8
// characters.
TEST_F(SaveOutput, TheTemporaryNameFitsAFolderEntryAndCutsNoCharacter) {
  const std::string e_acute = "\xC3\xA9";      // 2 bytes
  const std::string snowman = "\xE2\x98\x83";  // 3 bytes
  struct NameCase {
    std::string name;
    std::size_t lent;  // bytes of the name at the start of the temporary name
  };
  const NameCase cases[] = {
      {std::string(235, 'n') + ".BIN", 239},
      {std::string(236, 'n') + ".BIN", 239},
      {std::string(251, 'n') + ".BIN", 239},
      // A character across the 239th byte goes whole.
      {std::string(238, 'n') + e_acute + "x.BIN", 238},
      {std::string(237, 'n') + e_acute + "x.BIN", 239},
      {std::string(237, 'n') + snowman + "x.BIN", 237},
      {std::string(236, 'n') + snowman + "x.BIN", 239},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.name.size()) + " bytes");
    for (const std::string& name : entries()) fs::remove(dir_.file(name));
    output_simulate_fault(OutputFault::None, 0, true);
    ASSERT_GE(output_open(dir_.file(c.name).c_str()), 0);
    std::vector<std::string> names = entries();
    ASSERT_EQ(names.size(), 1u);
    const std::string& made = names[0];
    EXPECT_LE(made.size(), 255u);
    ASSERT_GE(made.size(), 16u);
    std::string want(".");
    want.append(c.name, 0, c.lent);
    want.append(".romweld-");
    EXPECT_EQ(made.substr(0, made.size() - 6), want);
    output_discard();
    EXPECT_TRUE(entries().empty());
  }
}

// Nothing changes an output before output_begin: a save given up before it (a range
// the writer refuses) leaves an output written in place as it was, and removes one that
// it made.
TEST_F(SaveOutput, AnOutputWrittenInPlaceIsCutOnlyWhenTheWritingBegins) {
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing output" : "new output");
    for (const std::string& name : entries()) fs::remove(dir_.file(name));
    if (existing) test::write_file(dir_.file("OUT.BIN"), "old image");
    output_simulate_fault(OutputFault::MakeTemporary, EACCES);
    ASSERT_GE(output_open(dir_.file("OUT.BIN").c_str()), 0);
    output_discard();
    if (existing) {
      EXPECT_EQ(test::read_file(dir_.file("OUT.BIN")), "old image");
    }
    EXPECT_EQ(entries(),
              existing ? std::vector<std::string>{"OUT.BIN"} : std::vector<std::string>{});

    int handle = output_open(dir_.file("OUT.BIN").c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(output_begin(), 0);
    EXPECT_EQ(output_commit(), 0);
    EXPECT_EQ(test::read_file(dir_.file("OUT.BIN")), "") << "the output is cut to length 0";
  }
}

// The in-place and the linked ways write into the output itself: a failed fsync of it
// fails the save, and the output holds what was written.
TEST_F(SaveOutput, AFailedFsyncOfAnOutputWrittenIntoFailsTheSave) {
  struct SyncCase {
    const char* what;
    bool linked;    // a hard-linked output, else one in a folder that refuses new files
    bool existing;  // in place: the output was there before the save
  };
  const SyncCase cases[] = {
      {"in place, existing output", false, true},
      {"in place, new output", false, false},
      {"hard-linked output", true, true},
  };
  for (const SyncCase& c : cases) {
    for (int error : {EIO, ENOSPC}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::strerror(error));
      for (const std::string& name : entries()) fs::remove(dir_.file(name));
      if (c.existing) test::write_file(dir_.file("OUT.BIN"), "old image");
      if (c.linked) {
        std::error_code made;
        fs::create_hard_link(dir_.file("OUT.BIN"), dir_.file("TWIN.BIN"), made);
        if (made) GTEST_SKIP() << "no hard links here: " << made.message();
      } else {
        output_simulate_fault(OutputFault::MakeTemporary, EACCES);
      }
      std::vector<std::string> names = {"OUT.BIN"};
      if (c.linked) names.push_back("TWIN.BIN");
      output_simulate_fsync_failure(error);
      int result = 0;
      std::string console = save("OUT.BIN", &result);
      output_simulate_fsync_failure(0);
      output_simulate_fault(OutputFault::None);
      EXPECT_EQ(result, -1);
      ASSERT_GE(console.size(), 20u);
      EXPECT_EQ(console.substr(console.size() - 20), "Err:File write err.\n") << console;
      EXPECT_TRUE(test::read_file(dir_.file("OUT.BIN")) == image_bytes());
      EXPECT_EQ(entries(), names);

      // Without the fault the same save succeeds: the fault alone failed it.
      if (!c.existing) fs::remove(dir_.file("OUT.BIN"));
      if (!c.linked) output_simulate_fault(OutputFault::MakeTemporary, EACCES);
      save("OUT.BIN", &result);
      output_simulate_fault(OutputFault::None);
      EXPECT_EQ(result, 0);
    }
  }
}

TEST_F(SaveOutput, AReadOnlyOutputIsRefusedUntouched) {
  std::string name = dir_.file("OUT.BIN");
  test::write_file(name, "old image");
  fs::permissions(name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  if (std::ofstream(name, std::ios::app)) {
    fs::permissions(name, fs::perms::owner_write, fs::perm_options::add);
    GTEST_SKIP() << "this user may write read-only files (tests/save_test.cpp runs one as another)";
  }
  int result = 0;
  std::string console = save("OUT.BIN", &result);
  EXPECT_EQ(result, -1);
  EXPECT_NE(console.find(")\nErr:File write err.\n"), std::string::npos) << console;
  fs::permissions(name, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(test::read_file(name), "old image");
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT.BIN"});
}

TEST_F(SaveOutput, ADeviceIsWrittenInPlace) {
  const char* device = fs::exists("/dev/null") ? "/dev/null" : "NUL";
  // A device is not synced: an fsync that would fail stops nothing.
  output_simulate_fsync_failure(EIO);
  int handle = output_open(device);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(output_begin(), 0);
  EXPECT_EQ(output_commit(), 0);
  EXPECT_TRUE(entries().empty());
  if (device[0] == '/') {
    EXPECT_TRUE(fs::is_character_file(device));
  }
}

}  // namespace
}  // namespace romweld
