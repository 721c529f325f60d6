// The console's language and encoding as a user meets them: the built program run into
// a pipe, a file and a pseudo-terminal under different locale settings. The messages
// locale chooses the Japanese texts (a Japanese one) or English (any other, C and no
// locale among them); the Japanese texts follow the locale's character
// set, whatever standard output is: UTF-8 under a UTF-8 locale, Shift_JIS, byte for
// byte, under any other. Names from the command line and the file list are written as
// they are in every locale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/texts.h"
#include "support/japanese_locales.h"
#include "support/test_support.h"

namespace romweld {
namespace {

enum class Sink { Terminal, Pipe, File };

struct Outcome {
  std::string out;  // what the program wrote to standard output
  std::string err;  // what it wrote to standard error
  int code = -1;    // its exit code, or -1 when it did not exit normally
};

std::string read_all(int fd) {
  std::string bytes;
  char piece[4096];
  for (;;) {
    ssize_t got = read(fd, piece, sizeof piece);
    if (got > 0) {
      bytes.append(piece, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      // 0 at the end of a pipe; EIO once the terminal's last user has closed it.
      return bytes;
    }
  }
}

// Opens a pseudo-terminal that passes the program's bytes unchanged (no LF to CR LF);
// the leader in *leader, the terminal itself returned.
int open_terminal(int* leader) {
  *leader = posix_openpt(O_RDWR | O_NOCTTY);
  if (*leader < 0 || grantpt(*leader) != 0 || unlockpt(*leader) != 0) return -1;
  const char* name = ptsname(*leader);
  if (name == nullptr) return -1;
  int terminal = open(name, O_RDWR | O_NOCTTY);
  if (terminal < 0) return -1;
  struct termios mode;
  if (tcgetattr(terminal, &mode) != 0) return -1;
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (tcsetattr(terminal, TCSANOW, &mode) != 0) return -1;
  return terminal;
}

// True when this machine gives a pseudo-terminal (a chroot may lack /dev/pts).
bool terminal_available() {
  int leader = -1;
  int terminal = open_terminal(&leader);
  if (terminal >= 0) close(terminal);
  if (leader >= 0) close(leader);
  return terminal >= 0;
}

// Runs the program with exactly this environment (and a PATH), its standard output
// going to the sink, in the folder (an empty one of its own when none is given).
Outcome run_program(Sink sink, const std::vector<std::string>& environment,
                    const std::vector<std::string>& args, const std::string& folder = "") {
  Outcome outcome;
  test::TempDir dir;
  std::string file_name = dir.file("console");
  std::string work = folder.empty() ? dir.path() : folder;

  int out_read = -1;   // where the parent reads standard output (terminal or pipe)
  int out_write = -1;  // what the child gets as standard output
  if (sink == Sink::Terminal) {
    out_write = open_terminal(&out_read);
  } else if (sink == Sink::Pipe) {
    int ends[2];
    if (pipe(ends) == 0) {
      out_read = ends[0];
      out_write = ends[1];
    }
  } else {
    out_write = open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  int err_ends[2];
  if (out_write < 0 || pipe(err_ends) != 0) {
    ADD_FAILURE() << "cannot make the program's standard output: " << std::strerror(errno);
    return outcome;
  }

  std::string program = ROMWELD_PROGRAM;
  std::vector<std::string> env = environment;
  env.push_back("PATH=/usr/bin:/bin");
  // The Japanese locales are there, as on a Japanese user's machine (see
  // needs_japanese_locales).
  if (!test::japanese_locales().empty()) env.push_back("LOCPATH=" + test::japanese_locales());
  std::vector<char*> argv{program.data()};
  std::vector<std::string> arg_copies = args;
  for (std::string& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(out_write, 1) < 0 || dup2(err_ends[1], 2) < 0) {
      _exit(127);
    }
    if (chdir(work.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out_write);
  close(err_ends[1]);
  if (out_read >= 0) {
    outcome.out = read_all(out_read);
    close(out_read);
  }
  outcome.err = read_all(err_ends[0]);
  close(err_ends[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (sink == Sink::File) outcome.out = test::read_file(file_name);
  return outcome;
}

using test::kBanner;

// One form of a text: English, or Japanese in UTF-8 or in Shift_JIS.
const char* form(const TextForms& forms, bool utf8, bool english) {
  return english ? forms.english : utf8 ? forms.utf8 : forms.sjis;
}

std::string help_text(bool utf8, bool english = false) {
  std::string text;
  for (int i = 0; i < kHelpLineCount; ++i) {
    text += form(help_line_forms(i), utf8, english);
    text += '\n';
  }
  return text;
}

struct LocaleCase {
  const char* what;
  Sink sink;
  std::vector<std::string> environment;
  bool utf8;             // the Japanese texts are expected in UTF-8
  bool english = false;  // the English texts are expected
};

const char* sink_name(Sink sink) {
  return sink == Sink::Pipe ? "pipe" : sink == Sink::File ? "file" : "terminal";
}

// The help and the bad-command-line message of the program run as the case says, with
// their exit codes.
void expect_help_and_bad_command_line(const LocaleCase& c) {
  SCOPED_TRACE(std::string(c.what) + ", " + sink_name(c.sink));
  Outcome help = run_program(c.sink, c.environment, {});
  EXPECT_EQ(help.code, 1);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(test::hex_dump(help.out), test::hex_dump(kBanner + help_text(c.utf8, c.english)));

  Outcome wrong = run_program(c.sink, c.environment, {"list.txt", "OUT.HEX", "/Q"});
  EXPECT_EQ(wrong.code, 2);
  EXPECT_EQ(wrong.err, "");
  const TextForms& bad = text_forms(TextId::BadCommandLine);
  std::string expected = std::string(kBanner) + "\n" + form(bad, c.utf8, c.english) + "\n";
  EXPECT_EQ(test::hex_dump(wrong.out), test::hex_dump(expected));
}

// The tests that run the program under a Japanese locale: skipped (or failed, with
// ROMWELD_REQUIRE_ALL_TESTS=1) where the locales cannot be made.
#define NEEDS_JAPANESE_LOCALES() \
  ROMWELD_NEED(!test::japanese_locales().empty(), test::kNoJapaneseLocales)

// The messages locale is Japanese in each case; its character set, or LC_CTYPE's,
// chooses UTF-8 or Shift_JIS.
TEST(Console, JapaneseTextsFollowTheLocaleCharacterSet) {
  NEEDS_JAPANESE_LOCALES();
  const LocaleCase cases[] = {
      {"LC_ALL names a UTF-8 locale", Sink::Pipe, {"LC_ALL=ja_JP.UTF-8"}, true},
      {"LANG alone", Sink::Pipe, {"LANG=ja_JP.UTF-8"}, true},
      {"a UTF-8 locale that is not installed", Sink::Pipe, {"LANG=ja_XX.UTF-8"}, true},
      {"the spelling utf8, in either case", Sink::Pipe, {"LANG=ja_XX.Utf8"}, true},
      {"a modifier after the character set", Sink::Pipe, {"LANG=ja_XX.utf-8@euro"}, true},
      {"LC_CTYPE over LANG", Sink::Pipe, {"LC_CTYPE=C.UTF-8", "LANG=ja_JP"}, true},
      {"an empty LC_ALL counts as unset", Sink::Pipe, {"LC_ALL=", "LANG=ja_JP.UTF-8"}, true},
      {"a file, like a pipe", Sink::File, {"LANG=ja_JP.UTF-8"}, true},
      {"a terminal, like a pipe", Sink::Terminal, {"LANG=ja_JP.UTF-8"}, true},
      {"LC_ALL=ja_JP (EUC-JP here)", Sink::Pipe, {"LC_ALL=ja_JP"}, false},
      {"a Shift_JIS locale", Sink::Pipe, {"LANG=ja_JP.SJIS"}, false},
      {"a Japanese locale that is not installed", Sink::Pipe, {"LANG=ja_XX"}, false},
      {"LC_ALL over LC_CTYPE and LANG",
       Sink::Pipe,
       {"LC_ALL=ja_JP", "LC_CTYPE=C.UTF-8", "LANG=C.UTF-8"},
       false},
      {"LC_CTYPE over LANG, not UTF-8", Sink::Pipe, {"LC_CTYPE=POSIX", "LANG=ja_JP.UTF-8"}, false},
      {"UTF-8 only in the territory", Sink::Pipe, {"LANG=ja_UTF-8"}, false},
      {"other categories do not count for the character set",
       Sink::Pipe,
       {"LC_MESSAGES=ja_JP.UTF-8", "LC_NUMERIC=C.UTF-8"},
       false},
      {"a terminal under ja_JP", Sink::Terminal, {"LC_ALL=ja_JP"}, false},
  };
  ASSERT_NE(help_text(false), help_text(true));
  // Without a pseudo-terminal the other cases still run, and the test is then reported
  // as skipped for want of one.
  const bool terminal = terminal_available();
  for (const LocaleCase& c : cases) {
    if (c.sink == Sink::Terminal && !terminal) continue;
    expect_help_and_bad_command_line(c);
  }
  ROMWELD_NEED(terminal, "a pseudo-terminal (posix_openpt, /dev/pts mounted)");
}

// The messages locale (LC_ALL, LC_MESSAGES, LANG, and LANGUAGE where it counts) chooses
// English or the Japanese texts; the character set still chooses the Japanese ones' form.
TEST(Console, TextsFollowTheMessagesLocale) {
  NEEDS_JAPANESE_LOCALES();
  const LocaleCase cases[] = {
      {"an English locale", Sink::Pipe, {"LANG=en_US.UTF-8"}, true, true},
      {"a locale that is not installed", Sink::Pipe, {"LANG=fr_FR.UTF-8"}, true, true},
      {"LC_ALL, not UTF-8", Sink::File, {"LC_ALL=de_DE"}, false, true},
      {"LC_MESSAGES over a Japanese LANG",
       Sink::Pipe,
       {"LC_MESSAGES=en_GB.UTF-8", "LANG=ja_JP.UTF-8"},
       true,
       true},
      {"LC_MESSAGES=ja over an English LANG",
       Sink::Pipe,
       {"LC_MESSAGES=ja_JP.UTF-8", "LANG=en_US.UTF-8"},
       true},
      {"an empty LC_ALL counts as unset", Sink::Pipe, {"LC_ALL=", "LANG=fr_FR.UTF-8"}, true, true},
      {"LANGUAGE over a Japanese locale",
       Sink::Pipe,
       {"LANG=ja_JP.UTF-8", "LANGUAGE=en"},
       true,
       true},
      {"LANGUAGE=ja over an English locale",
       Sink::Pipe,
       {"LANG=en_US.UTF-8", "LANGUAGE=ja:en"},
       true},
      {"LANGUAGE's empty first entry",
       Sink::Pipe,
       {"LANG=ja_JP.UTF-8", "LANGUAGE=:fr"},
       true,
       true},
      {"LANGUAGE under C", Sink::Pipe, {"LC_ALL=C", "LANGUAGE=ja"}, false, true},
      {"LANGUAGE under C.UTF-8", Sink::Pipe, {"LANG=C.UTF-8", "LANGUAGE=ja"}, true, true},
      {"LANGUAGE with no locale set", Sink::Pipe, {"LANGUAGE=ja"}, false, true},
      {"a Shift_JIS Japanese locale", Sink::Pipe, {"LANG=ja_JP.SJIS"}, false},
      {"a terminal in English", Sink::Terminal, {"LANG=en_US.UTF-8"}, true, true},
  };
  ASSERT_NE(help_text(false, true), help_text(false));
  const bool terminal = terminal_available();
  for (const LocaleCase& c : cases) {
    if (c.sink == Sink::Terminal && !terminal) continue;
    expect_help_and_bad_command_line(c);
  }
  ROMWELD_NEED(terminal, "a pseudo-terminal (posix_openpt, /dev/pts mounted)");
}

// Where no locale names Japanese (a container, a CI runner, a build root), the texts
// are English, whatever the character set and whatever standard output is: the help
// names every switch in as many lines as the Japanese one, in ASCII alone.
TEST(Console, TextsAreEnglishUnderCPosixAndNoLocale) {
  const LocaleCase cases[] = {
      {"no locale settings", Sink::Pipe, {}, false, true},
      {"LC_ALL=C", Sink::Pipe, {"LC_ALL=C"}, false, true},
      {"LANG=C", Sink::File, {"LANG=C"}, false, true},
      {"LC_ALL=POSIX", Sink::Pipe, {"LC_ALL=POSIX"}, false, true},
      {"C.UTF-8", Sink::Pipe, {"LC_ALL=C.UTF-8"}, true, true},
      {"LC_MESSAGES=C over a Japanese LANG",
       Sink::Pipe,
       {"LC_MESSAGES=C", "LANG=ja_JP"},
       false,
       true},
      {"a terminal under C.UTF-8", Sink::Terminal, {"LANG=C.UTF-8"}, true, true},
  };
  const bool terminal = terminal_available();
  for (const LocaleCase& c : cases) {
    if (c.sink == Sink::Terminal && !terminal) continue;
    expect_help_and_bad_command_line(c);
    SCOPED_TRACE(c.what);
    Outcome help = run_program(c.sink, c.environment, {"/?"});
    std::string text = help.out.substr(help.out.find('\n') + 1);
    int lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      unsigned char byte = static_cast<unsigned char>(text[i]);
      if (byte == '\n') ++lines;
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << "byte " << i << ": " << text;
    }
    EXPECT_EQ(lines, kHelpLineCount);
    for (const char* name : {"/A", "/F", "/X", "/SUM", "/?"}) {
      EXPECT_NE(text.find(name), std::string::npos) << name << " is not named:\n" << text;
    }
  }
  ROMWELD_NEED(terminal, "a pseudo-terminal (posix_openpt, /dev/pts mounted)");
}

TEST(Console, NamesAreWrittenAsTheyAreInEveryLocale) {
  // 漢字.BIN and テスト.BIN in Shift_JIS, bytes that are no UTF-8. The list's name has no
  // byte a-z, so upper-casing leaves it whole; the output name is shown as typed.
  const std::string input = "\x8A\xBF\x8E\x9A.BIN";
  const std::string output = "\x83\x65\x83\x58\x83\x67.BIN";
  test::TempDir dir;
  test::write_file(dir.file(input), "\x01\x02\x03\x04");
  test::write_file(dir.file("LIST.TXT"), input + " 0\r\n");
  const std::string load = "Load : " + input + " (Binary data) offset:0\n";
  const std::string save = "Save : " + output + " (Binary data)  000000-000003 (4 bytes)\n";
  for (const char* setting : {"LC_ALL=C.UTF-8", "LANG=xx_XX.UTF-8", "LC_ALL=C"}) {
    SCOPED_TRACE(setting);
    Outcome run = run_program(Sink::Pipe, {setting}, {"LIST.TXT", output}, dir.path());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(load), std::string::npos) << test::hex_dump(run.out);
    EXPECT_NE(run.out.find(save), std::string::npos) << test::hex_dump(run.out);
    EXPECT_EQ(test::read_file(dir.file(output)), "\x01\x02\x03\x04");
  }
}

// A console of more than one buffer's worth (8 KiB) comes out whole and in order on
// every kind of standard output.
TEST(Console, AConsoleLongerThanItsBufferComesOutWhole) {
  test::TempDir dir;
  test::write_file(dir.file("a.bin"), "\x5A");
  std::string list;
  std::string expected = std::string(kBanner) + "  Memory size : 960k\n";
  for (int i = 0; i < 140; ++i) {
    list += "a.bin\n";
    expected += "Load : A.BIN (Binary data) offset:0\n000000-000000 (1 bytes)\n";
  }
  expected += "Save : o.bin (Binary data)  000000-000000 (1 bytes)\n";
  ASSERT_GT(expected.size(), 8192u);
  test::write_file(dir.file("list.txt"), list);
  const bool terminal = terminal_available();
  for (Sink sink : {Sink::File, Sink::Pipe, Sink::Terminal}) {
    if (sink == Sink::Terminal && !terminal) continue;
    SCOPED_TRACE(sink_name(sink));
    Outcome run = run_program(sink, {"LC_ALL=C"}, {"list.txt", "o.bin"}, dir.path());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.size(), expected.size());
    EXPECT_TRUE(run.out == expected) << test::hex_dump(run.out.substr(0, 256));
    EXPECT_EQ(test::read_file(dir.file("o.bin")), "\x5A");
  }
  ROMWELD_NEED(terminal, "a pseudo-terminal (posix_openpt, /dev/pts mounted)");
}

// Reads from fd until the text has come, or until seconds have passed without it;
// everything read.
std::string read_until(int fd, const std::string& text, int seconds) {
  std::string got;
  for (int waited = 0; got.find(text) == std::string::npos && waited < seconds * 10;) {
    struct pollfd ready = {fd, POLLIN, 0};
    int n = poll(&ready, 1, 100);
    if (n == 0) {
      ++waited;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    char piece[4096];
    ssize_t put = n > 0 ? read(fd, piece, sizeof piece) : -1;
    if (put <= 0) break;
    got.append(piece, static_cast<std::size_t>(put));
  }
  return got;
}

// On a terminal each line is there as soon as it is written, while the run goes on:
// here the banner and the memory size, while the run waits for a list that is a FIFO
// nobody writes yet; standard error goes elsewhere.
TEST(Console, OnATerminalEachLineComesBeforeTheRunGoesOn) {
  if (!terminal_available()) {
    ROMWELD_NEED(false, "a pseudo-terminal (posix_openpt, /dev/pts mounted)");
    return;
  }
  test::TempDir dir;
  test::write_file(dir.file("a.bin"), "\x5A");
  ASSERT_EQ(mkfifo(dir.file("list.txt").c_str(), 0600), 0);
  int leader = -1;
  int terminal = open_terminal(&leader);
  ASSERT_GE(terminal, 0);
  int err = open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(err, 0);
  std::string program = ROMWELD_PROGRAM;
  pid_t pid = fork();
  if (pid == 0) {
    int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(terminal, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(dir.path().c_str()) != 0) {
      _exit(127);
    }
    execl(program.c_str(), program.c_str(), "list.txt", "o.bin", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(terminal);
  close(err);
  const std::string early = std::string(kBanner) + "  Memory size : 960k\n";
  std::string got = read_until(leader, early, 10);
  EXPECT_EQ(got, early) << "before the list was written";
  // The list is written now: the run goes on to its end.
  int list = open(dir.file("list.txt").c_str(), O_WRONLY);
  ASSERT_GE(list, 0);
  ASSERT_EQ(write(list, "a.bin\n", 6), 6);
  close(list);
  got += read_until(leader, "Save : ", 10);
  got += read_all(leader);
  close(leader);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, early +
                     "Load : A.BIN (Binary data) offset:0\n000000-000000 (1 bytes)\n"
                     "Save : o.bin (Binary data)  000000-000000 (1 bytes)\n");
}

}  // namespace
}  // namespace romweld
