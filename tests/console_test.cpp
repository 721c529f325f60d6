// The console's encoding as a user meets it: the built program run on a pseudo-terminal,
// into a pipe and into a file, under different locale settings. The Japanese texts come
// out in UTF-8 only on a terminal whose locale uses UTF-8, and in Shift_JIS, byte for
// byte, everywhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/texts.h"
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

// Runs the program with exactly this environment (and a PATH), its standard output
// going to the sink.
Outcome run_program(Sink sink, const std::vector<std::string>& environment,
                    const std::vector<std::string>& args) {
  Outcome outcome;
  test::TempDir dir;
  std::string file_name = dir.file("console");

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
    if (chdir(dir.path().c_str()) != 0) _exit(127);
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

std::string help_text(bool utf8) {
  std::string text;
  for (int i = 0; i < kHelpLineCount; ++i) {
    const TextForms& forms = help_line_forms(i);
    text += utf8 ? forms.utf8 : forms.sjis;
    text += '\n';
  }
  return text;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class Console : public testing::Test {
 protected:
  void SetUp() override {
    // The UTF-8 cases need a UTF-8 locale on this machine; Debian's libc-bin has C.UTF-8.
    char* saved = std::setlocale(LC_CTYPE, nullptr);
    std::string before = saved != nullptr ? saved : "C";
    bool present = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    std::setlocale(LC_CTYPE, before.c_str());
    ASSERT_TRUE(present) << "the locale C.UTF-8 is not installed";
  }
};

struct LocaleCase {
  const char* what;
  std::vector<std::string> environment;
  bool utf8;  // the help text is expected in UTF-8 on a terminal
};

TEST_F(Console, HelpOnATerminalFollowsTheLocaleCharacterSet) {
  const LocaleCase cases[] = {
      {"LC_ALL names a UTF-8 locale", {"LC_ALL=C.UTF-8"}, true},
      {"the spelling C.utf8", {"LC_ALL=C.utf8"}, true},
      {"LANG alone", {"LANG=C.UTF-8"}, true},
      {"LC_CTYPE over LANG", {"LC_CTYPE=C.UTF-8", "LANG=C"}, true},
      {"an empty LC_ALL counts as unset", {"LC_ALL=", "LANG=C.UTF-8"}, true},
      {"LC_ALL over LC_CTYPE and LANG", {"LC_ALL=C", "LC_CTYPE=C.UTF-8", "LANG=C.UTF-8"}, false},
      {"LC_CTYPE over LANG, not UTF-8", {"LC_CTYPE=POSIX", "LANG=C.UTF-8"}, false},
      {"no locale settings", {}, false},
      {"a locale that is not installed", {"LANG=xx_XX.UTF-8"}, false},
      {"other categories do not count", {"LC_MESSAGES=C.UTF-8", "LC_NUMERIC=C.UTF-8"}, false},
  };
  const std::string sjis_help = help_text(false);
  const std::string utf8_help = help_text(true);
  ASSERT_NE(sjis_help, utf8_help);

  // The same run into a pipe gives the banner the terminal shows before the help.
  Outcome piped = run_program(Sink::Pipe, {"LC_ALL=C.UTF-8"}, {});
  ASSERT_TRUE(ends_with(piped.out, sjis_help)) << test::hex_dump(piped.out);
  std::string banner = piped.out.substr(0, piped.out.size() - sjis_help.size());
  EXPECT_NE(banner, "");

  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome run = run_program(Sink::Terminal, c.environment, {});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "");
    const std::string& help = c.utf8 ? utf8_help : sjis_help;
    EXPECT_EQ(test::hex_dump(run.out), test::hex_dump(banner + help));
  }
}

TEST_F(Console, PipesAndFilesGetShiftJisWhateverTheLocale) {
  const std::string sjis_help = help_text(false);
  for (Sink sink : {Sink::Pipe, Sink::File}) {
    for (const char* setting : {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "LC_CTYPE=C.UTF-8"}) {
      SCOPED_TRACE(std::string(sink == Sink::Pipe ? "pipe, " : "file, ") + setting);
      Outcome run = run_program(sink, {setting}, {"/?"});
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(ends_with(run.out, sjis_help)) << test::hex_dump(run.out);
    }
  }
}

TEST_F(Console, BadCommandLineMessageFollowsTheConsole) {
  const TextForms& message = text_forms(TextId::BadCommandLine);
  struct SinkCase {
    Sink sink;
    const char* setting;
    const char* expected;
  };
  const SinkCase cases[] = {
      {Sink::Terminal, "LANG=C.UTF-8", message.utf8},
      {Sink::Terminal, "LANG=C", message.sjis},
      {Sink::Pipe, "LANG=C.UTF-8", message.sjis},
      {Sink::File, "LANG=C.UTF-8", message.sjis},
  };
  for (const SinkCase& c : cases) {
    SCOPED_TRACE(c.setting);
    Outcome run = run_program(c.sink, {c.setting}, {"list.txt", "OUT.HEX", "/Q"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "");
    std::string line = "\n";
    line += c.expected;
    line += '\n';
    EXPECT_TRUE(ends_with(run.out, line)) << test::hex_dump(run.out);
  }
}

}  // namespace
}  // namespace romweld
