#include "support/japanese_locales.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace romweld::test {

namespace {

namespace fs = std::filesystem;

struct LocaleToMake {
  const char* name;     // the folder, as the C library looks for it under LOCPATH
  const char* charmap;  // localedef's character map
};

// LC_ALL=ja_JP is an alias of ja_JP.eucJP in the C library's locale.alias, as on a
// Debian system where the owner generated ja_JP.
const LocaleToMake kLocales[] = {
    {"ja_JP.UTF-8", "UTF-8"},
    {"ja_JP.SJIS", "SHIFT_JIS"},
    {"ja_JP.eucJP", "EUC-JP"},
};

// Runs localedef for one locale into the folder; true when the locale is there.
bool make_locale(const fs::path& folder, const LocaleToMake& locale) {
  std::string target = (folder / locale.name).string();
  std::string charmap = locale.charmap;
  pid_t pid = fork();
  if (pid == 0) {
    int nothing = open("/dev/null", O_RDWR);
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(nothing, 1) < 0 || dup2(nothing, 2) < 0) {
      _exit(127);
    }
    // Shift_JIS puts the yen sign at 0x5C: it is no ASCII, which localedef warns of.
    execlp("localedef", "localedef", "--no-warnings=ascii", "-i", "ja_JP", "-f", charmap.c_str(),
           target.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::error_code ignored;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         fs::exists(fs::path(target) / "LC_CTYPE", ignored);
}

bool all_there(const fs::path& folder) {
  std::error_code ignored;
  for (const LocaleToMake& locale : kLocales) {
    if (!fs::exists(folder / locale.name / "LC_CTYPE", ignored)) return false;
  }
  return fs::exists(folder / "ja_JP", ignored);
}

// Makes the locales in a folder of its own beside the final one and renames it into
// place, so that tests that run side by side never see half of them.
std::string make_locales() {
  const fs::path folder = fs::path(ROMWELD_BINARY_DIR) / "test-locales";
  if (all_there(folder)) return folder.string();
  std::string pattern = folder.string() + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  const fs::path work = pattern;
  bool made = true;
  for (const LocaleToMake& locale : kLocales) made = made && make_locale(work, locale);
  std::error_code ignored;
  // Where the C library's alias of ja_JP is not read, the name itself is looked for.
  if (made) fs::create_directory_symlink("ja_JP.eucJP", work / "ja_JP", ignored);
  if (made && all_there(work)) {
    // A test beside this one may have put its folder there first: that one is used.
    if (std::rename(work.c_str(), folder.c_str()) != 0) fs::remove_all(work, ignored);
  } else {
    fs::remove_all(work, ignored);
  }
  return all_there(folder) ? folder.string() : "";
}

}  // namespace

const std::string& japanese_locales() {
  static const std::string folder = make_locales();
  return folder;
}

}  // namespace romweld::test
