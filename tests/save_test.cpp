// Saves of the built program under the faults a user meets: a file-size limit, a
// console nobody reads, a closed standard output, an output it may not write, signals,
// links and devices, and two runs that write the same output at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using romweld::test::read_file;
using romweld::test::TempDir;
using romweld::test::write_file;

constexpr int kToFile = -2;  // standard output goes to a file that the test reads
constexpr int kClosed = -1;  // standard output is closed

struct Launch {
  std::vector<std::string> args;
  int out = kToFile;
  rlim_t file_size_limit = RLIM_INFINITY;
  bool as_nobody = false;  // run as another user (the test runs as root)
  std::string program = ROMWELD_PROGRAM;
};

struct Outcome {
  int status = 0;  // as waitpid gives it
  std::string console;
};

constexpr uid_t kNobody = 65534;

pid_t start(const std::string& dir, const Launch& l) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(127);
  int nul = open("/dev/null", O_RDONLY);
  dup2(nul, 0);
  if (l.out == kToFile) {
    int fd = open((dir + "/../" + fs::path(dir).filename().string() + ".console").c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
  } else if (l.out == kClosed) {
    close(1);
  } else {
    dup2(l.out, 1);
  }
  // The run starts with the default actions, whatever this process set.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  if (l.file_size_limit != RLIM_INFINITY) {
    struct rlimit limit = {l.file_size_limit, l.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (l.as_nobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
  std::vector<char*> argv;
  std::string program = l.program;
  argv.push_back(program.data());
  std::vector<std::string> copies = l.args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

Outcome finish(const std::string& dir, pid_t pid) {
  Outcome o;
  waitpid(pid, &o.status, 0);
  std::string console = dir + "/../" + fs::path(dir).filename().string() + ".console";
  if (fs::exists(console)) {
    o.console = read_file(console);
    fs::remove(console);
  }
  return o;
}

Outcome run(const std::string& dir, const Launch& l) {
  return finish(dir, start(dir, l));
}

int exit_code(const Outcome& o) {
  return WIFEXITED(o.status) ? WEXITSTATUS(o.status) : -1;
}

// True when the user nobody may run the built program: every folder above it must be
// open to all (a root folder made by hand may not be).
bool nobody_can_run(const std::string& program) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
    _exit(access(program.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string pattern_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * seed + i / 251) & 0xFF);
  return bytes;
}

class Save : public testing::Test {
 protected:
  void SetUp() override {
    image_ = pattern_bytes(300000, 7);
    write_file(dir_.file("in.bin"), image_);
    write_file(dir_.file("list.txt"), "in.bin\n");
  }
  std::string dir() const { return dir_.path(); }

  TempDir dir_;
  std::string image_;
};

TEST_F(Save, AFailedSaveLeavesTheOutputAsItWasAndNoFileBeside) {
  struct FaultCase {
    const char* what;
    const char* output;
    std::vector<std::string> switches;
    rlim_t limit;
    const char* last_lines;
  };
  const FaultCase cases[] = {
      {"the writer refuses the range",
       "OUT.HEX",
       {"/A100001"},
       RLIM_INFINITY,
       "Err:HEX address area. (100000)\nErr:File write err.\n"},
      {"a write in the middle passes the file-size limit",
       "OUT.BIN",
       {},
       100000,
       " (300000 bytes)\nErr:File write err.\n"},
      {"the S-record writer passes the limit",
       "OUT.MOT",
       {},
       200000,
       " (300000 bytes)\nErr:File write err.\n"},
  };
  for (const FaultCase& c : cases) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", existing output" : ", new output"));
      std::string out = dir_.file(c.output);
      std::error_code ignored;
      fs::remove(out, ignored);
      if (existing) write_file(out, "the good old image\r\n");
      Launch l;
      l.args = {"list.txt", c.output};
      l.args.insert(l.args.end(), c.switches.begin(), c.switches.end());
      l.file_size_limit = c.limit;
      Outcome o = run(dir(), l);
      EXPECT_EQ(exit_code(o), 4) << "status " << o.status << "\n" << o.console;
      EXPECT_TRUE(ends_with(o.console, c.last_lines)) << o.console;
      std::vector<std::string> want = {"in.bin", "list.txt"};
      if (existing) {
        EXPECT_EQ(read_file(out), "the good old image\r\n");
        want.insert(want.begin(), c.output);
      }
      EXPECT_EQ(entries(dir()), want);
      fs::remove(out, ignored);
    }
  }
}

TEST_F(Save, ALinkedOutputGetsTheImageAndKeepsItsLinks) {
  fs::create_directory(dir_.file("real"));
  write_file(dir_.file("real/target.bin"), "old");
  chmod(dir_.file("real/target.bin").c_str(), 0640);
  fs::create_symlink("real/target.bin", dir_.file("link.bin"));
  fs::create_symlink("real/new.bin", dir_.file("dangling.bin"));
  write_file(dir_.file("hard.bin"), "old");
  fs::create_hard_link(dir_.file("hard.bin"), dir_.file("other-name.bin"));

  for (const char* name : {"link.bin", "dangling.bin", "hard.bin"}) {
    SCOPED_TRACE(name);
    Outcome o = run(dir(), {{"list.txt", name}});
    EXPECT_EQ(exit_code(o), 0) << o.console;
  }
  EXPECT_TRUE(fs::is_symlink(dir_.file("link.bin")));
  EXPECT_TRUE(read_file(dir_.file("real/target.bin")) == image_);
  struct stat st;
  ASSERT_EQ(stat(dir_.file("real/target.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the permission bits stay";
  EXPECT_TRUE(fs::is_symlink(dir_.file("dangling.bin")));
  EXPECT_TRUE(read_file(dir_.file("real/new.bin")) == image_);
  EXPECT_EQ(fs::hard_link_count(dir_.file("hard.bin")), 2u);
  EXPECT_TRUE(read_file(dir_.file("other-name.bin")) == image_);
  EXPECT_EQ(entries(dir_.file("real")), (std::vector<std::string>{"new.bin", "target.bin"}));
  EXPECT_EQ(entries(dir()),
            (std::vector<std::string>{"dangling.bin", "hard.bin", "in.bin", "link.bin", "list.txt",
                                      "other-name.bin", "real"}));
}

TEST_F(Save, DevicesAndPipesAreWrittenInPlace) {
  // A link to the null device, and a pipe with a reader.
  fs::create_symlink("/dev/null", dir_.file("null.bin"));
  Outcome o = run(dir(), {{"list.txt", "null.bin"}});
  EXPECT_EQ(exit_code(o), 0) << o.console;
  EXPECT_TRUE(fs::is_symlink(dir_.file("null.bin")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  ASSERT_EQ(mkfifo(dir_.file("pipe.bin").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    int fd = open(dir_.file("pipe.bin").c_str(), O_RDONLY);
    char block[65536];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) got.append(block, n);
    close(fd);
  });
  o = run(dir(), {{"list.txt", "pipe.bin"}});
  reader.join();
  EXPECT_EQ(exit_code(o), 0) << o.console;
  EXPECT_TRUE(got == image_) << got.size() << " bytes came through";
  EXPECT_EQ(entries(dir()),
            (std::vector<std::string>{"in.bin", "list.txt", "null.bin", "pipe.bin"}));
}

TEST_F(Save, AnOutputThatMayNotBeWrittenIsRefusedUntouched) {
  // Root may write any file, so the run goes as another user, in a folder of its own.
  bool root = geteuid() == 0;
  Launch l;
  // The build folder may sit where only root can reach it: nobody runs a copy of the
  // program from a folder open to all (with the program itself, when the one the tests
  // start is a script that runs it under an emulator).
  TempDir bin;
  if (root) {
    fs::path program = ROMWELD_PROGRAM;
    l.program = bin.file(program.filename().string());
    for (const fs::path& file : {program, program.parent_path() / "romweld"}) {
      fs::path copy = bin.file(file.filename().string());
      if (!fs::exists(file) || fs::exists(copy)) continue;
      fs::copy_file(file, copy);
      chmod(copy.c_str(), 0755);
    }
    chmod(bin.path().c_str(), 0755);
    ROMWELD_NEED(nobody_can_run(l.program),
                 "the user nobody to reach the temporary folder (folders above it open to all)");
  }
  write_file(dir_.file("OUT.BIN"), "read-only");
  chmod(dir_.file("OUT.BIN").c_str(), 0444);
  // A writable output in a folder where no new file can be made is written in place.
  fs::create_directory(dir_.file("shut"));
  write_file(dir_.file("shut/OUT.BIN"), "writable");
  write_file(dir_.file("shut/OUT.HEX"), "old records");
  if (root) {
    for (const char* name :
         {"", "/OUT.BIN", "/in.bin", "/list.txt", "/shut", "/shut/OUT.BIN", "/shut/OUT.HEX"}) {
      ASSERT_EQ(chown((dir() + name).c_str(), kNobody, kNobody), 0) << name;
    }
  }
  chmod(dir_.file("shut").c_str(), 0555);
  l.args = {"list.txt", "OUT.BIN"};
  l.as_nobody = root;
  Outcome o = run(dir(), l);
  EXPECT_EQ(exit_code(o), 4) << o.console;
  EXPECT_TRUE(ends_with(o.console, "(300000 bytes)\nErr:File write err.\n")) << o.console;
  EXPECT_EQ(read_file(dir_.file("OUT.BIN")), "read-only");
  EXPECT_EQ(entries(dir()), (std::vector<std::string>{"OUT.BIN", "in.bin", "list.txt", "shut"}));

  l.args = {"list.txt", "shut/OUT.BIN"};
  o = run(dir(), l);
  EXPECT_EQ(exit_code(o), 0) << o.console;
  EXPECT_TRUE(read_file(dir_.file("shut/OUT.BIN")) == image_);
  // A range the form cannot address is refused before the output is opened, so even an
  // output written in place keeps its old bytes.
  l.args = {"list.txt", "shut/OUT.HEX", "/A100001"};
  o = run(dir(), l);
  EXPECT_EQ(exit_code(o), 4) << o.console;
  EXPECT_TRUE(ends_with(o.console, "Err:HEX address area. (100000)\nErr:File write err.\n"))
      << o.console;
  EXPECT_EQ(read_file(dir_.file("shut/OUT.HEX")), "old records");
  EXPECT_EQ(entries(dir_.file("shut")), (std::vector<std::string>{"OUT.BIN", "OUT.HEX"}));
  chmod(dir_.file("shut").c_str(), 0755);
}

TEST_F(Save, NamesWhereNoFileCanStandFailRightAfterTheSaveLine) {
  fs::create_directory(dir_.file("folder"));
  for (const char* name : {"", "folder", "missing/OUT.BIN"}) {
    SCOPED_TRACE(name);
    Outcome o = run(dir(), {{"list.txt", name}});
    EXPECT_EQ(exit_code(o), 4);
    std::string line =
        std::string("Save : ") + name + " (Binary data)  000000-0493DF (300000 bytes)\n";
    EXPECT_TRUE(ends_with(o.console, line + "Err:File write err.\n")) << o.console;
    EXPECT_EQ(entries(dir()), (std::vector<std::string>{"folder", "in.bin", "list.txt"}));
  }
}

TEST_F(Save, TheConsoleNeedsNoReaderAndNoOpenStandardOutput) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);  // nobody reads what the run writes on its console
  Launch l;
  l.args = {"list.txt", "piped.bin"};
  l.out = ends[1];
  Outcome o = run(dir(), l);
  close(ends[1]);
  EXPECT_TRUE(WIFEXITED(o.status)) << "status " << o.status;
  EXPECT_EQ(exit_code(o), 0);
  EXPECT_TRUE(read_file(dir_.file("piped.bin")) == image_);

  l.args = {"list.txt", "closed.bin"};
  l.out = kClosed;
  o = run(dir(), l);
  EXPECT_EQ(exit_code(o), 0);
  EXPECT_TRUE(read_file(dir_.file("closed.bin")) == image_) << "the console text stays out";
}

// The console's text is written at the end of the run, when no file is open, so the
// runs above cannot show a file that took descriptor 1: the start is checked itself.
TEST(ProcessStart, ClosedStandardDescriptorsAreOpenedOnTheNullDevice) {
  EXPECT_EXIT(
      {
        close(0);
        close(1);
        romweld::process_prepare_host();
        struct stat null_device;
        struct stat st;
        if (stat("/dev/null", &null_device) != 0) std::_Exit(2);
        for (int fd : {0, 1}) {
          if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != null_device.st_rdev) {
            std::_Exit(10 + fd);
          }
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(Save, TwoRunsOntoOneOutputLeaveOneWholeImage) {
  // Two lists of different images, each written as S-records.
  std::string other = pattern_bytes(300000, 13);
  write_file(dir_.file("other.bin"), other);
  write_file(dir_.file("other.txt"), "other.bin\n");
  ASSERT_EQ(exit_code(run(dir(), {{"list.txt", "ONE.MOT"}})), 0);
  ASSERT_EQ(exit_code(run(dir(), {{"other.txt", "TWO.MOT"}})), 0);
  std::string one = read_file(dir_.file("ONE.MOT"));
  std::string two = read_file(dir_.file("TWO.MOT"));
  ASSERT_NE(one, two);
  int seen_one = 0;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("pair " + std::to_string(i));
    pid_t a = start(dir(), {{"list.txt", "OUT.MOT"}, kClosed});
    pid_t b = start(dir(), {{"other.txt", "OUT.MOT"}, kClosed});
    EXPECT_EQ(exit_code(finish(dir(), a)), 0);
    EXPECT_EQ(exit_code(finish(dir(), b)), 0);
    std::string got = read_file(dir_.file("OUT.MOT"));
    EXPECT_TRUE(got == one || got == two) << "a mix of " << got.size() << " bytes";
    seen_one += got == one ? 1 : 0;
  }
  EXPECT_EQ(entries(dir()).size(), 7u) << "no file left beside the output";
  std::printf("the first run's image stayed in %d of 10 pairs\n", seen_one);
}

TEST_F(Save, AnInterruptedRunRemovesItsNewFileAndEndsByTheSignal) {
  // Each run is stopped while its new file is there: the folder is watched for it.
  auto new_file_seen = [this] {
    for (const std::string& name : entries(dir())) {
      if (name.rfind(".OUT.MOT.romweld-", 0) == 0) return true;
    }
    return false;
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      // A run that was not caught replaced the output: each starts from the old one.
      write_file(dir_.file("OUT.MOT"), "old");
      pid_t pid = start(dir(), {{"list.txt", "OUT.MOT", "/AF0000"}, kClosed});
      for (int polls = 0; polls < 200000; ++polls) {
        if (new_file_seen()) {
          // Held still, the run cannot finish its save between the look and the signal
          // (on a busy machine, or under an emulator, that gap is long): the signal
          // counts only when the new file is still there once the run has stopped.
          kill(pid, SIGSTOP);
          int status = 0;
          if (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
            caught = new_file_seen();
            if (caught) kill(pid, sig);
            kill(pid, SIGCONT);
          }
          break;
        }
        if (waitpid(pid, nullptr, WNOHANG) != 0) break;
      }
      Outcome o = finish(dir(), pid);
      if (!caught) continue;  // the run was done before its new file was seen
      EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == sig) << "status " << o.status;
      EXPECT_EQ(read_file(dir_.file("OUT.MOT")), "old");
      EXPECT_EQ(entries(dir()), (std::vector<std::string>{"OUT.MOT", "in.bin", "list.txt"}));
    }
    EXPECT_TRUE(caught) << "no run was seen with its new file";
  }
}

}  // namespace
