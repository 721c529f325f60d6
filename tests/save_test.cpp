// Saves of the built program under the faults a user meets: a file-size limit, a
// console nobody reads, a closed standard output, an output it may not write, signals,
// links and devices, and two runs that write the same output at once.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_host.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using romweld::test::entries;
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

// The temporary file's name is the output's with 16 bytes more: beside an output whose name
// is near the longest a folder entry may have, it takes only the start of the output's
// name, and the save still replaces the output whole (it is not cut and written in
// place) and leaves nothing beside it.
TEST_F(Save, AnOutputWithANameNearTheLongestIsReplacedWhole) {
  std::string name = std::string(251, 'n') + ".BIN";
  write_file(dir_.file(name), "the good old image");
  struct stat before;
  ASSERT_EQ(stat(dir_.file(name).c_str(), &before), 0);
  Outcome o = run(dir(), {{"list.txt", name}});
  EXPECT_EQ(exit_code(o), 0) << o.console;
  EXPECT_TRUE(read_file(dir_.file(name)) == image_);
  struct stat after;
  ASSERT_EQ(stat(dir_.file(name).c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the output was written in place";
  EXPECT_EQ(entries(dir()), (std::vector<std::string>{"in.bin", "list.txt", name}));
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
  // A writable output in a folder where no temporary file can be made is written in place.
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

// The output is made before the writer checks the range: where it cannot be made, the
// save's line is followed by "Err:File write err." alone; where it can, by the writer's
// line first. Either way no output changes and nothing is left beside it.
TEST_F(Save, ARangeTheFormCannotAddressIsReportedOnlyWhenTheOutputCanBeMade) {
  fs::create_symlink("/dev/null", dir_.file("null.hex"));
  write_file(dir_.file("OLD.HEX"), "old records");
  write_file(dir_.file("OLD.S19"), "old records");
  struct OrderCase {
    const char* output;
    const char* size;
    const char* after_save_line;
  };
  const OrderCase cases[] = {
      {"nodir/OUT.HEX", "/A1000AE", "Err:File write err.\n"},
      {"nodir/OUT.S19", "/A10001", "Err:File write err.\n"},
      {"OLD.HEX", "/A1000AE", "Err:HEX address area. (1000AD)\nErr:File write err.\n"},
      {"NEW.HEX", "/A1000AE", "Err:HEX address area. (1000AD)\nErr:File write err.\n"},
      {"OLD.S19", "/A10001", "Err:HEX address area. (010000)\nErr:File write err.\n"},
      {"null.hex", "/A1000AE", "Err:HEX address area. (1000AD)\nErr:File write err.\n"},
  };
  const std::vector<std::string> before = entries(dir());
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.output);
    Outcome o = run(dir(), {{"list.txt", c.output, c.size}});
    EXPECT_EQ(exit_code(o), 4) << o.console;
    EXPECT_TRUE(ends_with(o.console, std::string(" bytes)\n") + c.after_save_line)) << o.console;
    EXPECT_EQ(entries(dir()), before);
  }
  EXPECT_EQ(read_file(dir_.file("OLD.HEX")), "old records");
  EXPECT_EQ(read_file(dir_.file("OLD.S19")), "old records");

  // A pipe written in place gets nothing: its reader sees an empty stream.
  ASSERT_EQ(mkfifo(dir_.file("pipe.hex").c_str(), 0600), 0);
  std::string got = "unread";
  std::atomic<bool> read_all{false};
  std::thread reader([&] {
    int fd = open(dir_.file("pipe.hex").c_str(), O_RDONLY);
    got.clear();
    char block[4096];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) got.append(block, n);
    close(fd);
    read_all = true;
  });
  Outcome o = run(dir(), {{"list.txt", "pipe.hex", "/A1000AE"}});
  // A run that never opened the pipe leaves the reader waiting for a writer.
  while (!read_all) {
    int release = open(dir_.file("pipe.hex").c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  EXPECT_EQ(exit_code(o), 4);
  EXPECT_TRUE(ends_with(o.console, "Err:HEX address area. (1000AD)\nErr:File write err.\n"))
      << o.console;
  EXPECT_EQ(got, "");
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
// Each case closes some of 0, 1 and 2 and checks what holds them after the start, and
// that the start left no spare descriptor open: the next one opened is the lowest that
// was free before.
struct ClosedDescriptors {
  const char* what;
  std::vector<int> closed;
  bool without_dev;  // run in a root folder of its own, where /dev/null is missing
};

void PrintTo(const ClosedDescriptors& c, std::ostream* os) {
  *os << c.what;
}

class ProcessStart : public testing::TestWithParam<ClosedDescriptors> {};

TEST_P(ProcessStart, ClosedStandardDescriptorsAreHeldOnSomethingHarmless) {
  const ClosedDescriptors& c = GetParam();
  TempDir root;
  if (c.without_dev && geteuid() != 0) {
    ROMWELD_NEED(false, "root, to run in a root folder without /dev (chroot)");
  }
  struct stat null_device;
  ASSERT_EQ(stat("/dev/null", &null_device), 0);
  EXPECT_EXIT(
      {
        int spare = open("/dev/null", O_RDONLY);
        if (spare < 0) std::_Exit(2);
        close(spare);
        if (c.without_dev && (chroot(root.path().c_str()) != 0 || chdir("/") != 0)) {
          std::_Exit(3);
        }
        struct stat top;
        if (stat("/", &top) != 0) std::_Exit(4);
        for (int fd : c.closed) close(fd);
        romweld::process_prepare_host();
        struct stat st;
        for (int fd : c.closed) {
          if (fstat(fd, &st) != 0) std::_Exit(10 + fd);
          bool harmless = c.without_dev ? S_ISDIR(st.st_mode) && st.st_ino == top.st_ino
                                        : S_ISCHR(st.st_mode) && st.st_rdev == null_device.st_rdev;
          if (!harmless) std::_Exit(20 + fd);
        }
        int next = open("/", O_RDONLY | O_DIRECTORY);
        std::_Exit(next == spare ? 0 : 30);
      },
      testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessStart,
    testing::Values(ClosedDescriptors{"none", {}, false},
                    ClosedDescriptors{"input_and_output", {0, 1}, false},
                    ClosedDescriptors{"all_three", {0, 1, 2}, false},
                    ClosedDescriptors{"output_without_dev", {1}, true},
                    ClosedDescriptors{"all_three_without_dev", {0, 1, 2}, true}),
    [](const testing::TestParamInfo<ClosedDescriptors>& info) { return info.param.what; });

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

TEST_F(Save, AnInterruptedRunRemovesItsTemporaryFileAndEndsByTheSignal) {
  // Each run is stopped while its temporary file is there: the folder is watched for its
  // name, and the run's descriptors for one without a name (O_TMPFILE shows as
  // "folder/#inode (deleted)").
  auto new_file_seen = [this](pid_t pid) {
    for (const std::string& name : entries(dir())) {
      if (name.rfind(".OUT.MOT.romweld-", 0) == 0) return true;
    }
    std::error_code failed;
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& e : fs::directory_iterator(fds, failed)) {
      std::error_code unread;
      std::string to = fs::read_symlink(e.path(), unread).string();
      if (!unread && to.rfind(dir() + "/#", 0) == 0) return true;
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
        if (new_file_seen(pid)) {
          // Held still, the run cannot finish its save between the look and the signal
          // (on a busy machine, or under an emulator, that gap is long): the signal
          // counts only when the temporary file is still there once the run has stopped.
          kill(pid, SIGSTOP);
          int status = 0;
          if (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
            caught = new_file_seen(pid);
            if (caught) kill(pid, sig);
            kill(pid, SIGCONT);
          }
          break;
        }
        if (waitpid(pid, nullptr, WNOHANG) != 0) break;
      }
      Outcome o = finish(dir(), pid);
      if (!caught) continue;  // the run was done before its temporary file was seen
      EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == sig) << "status " << o.status;
      EXPECT_EQ(read_file(dir_.file("OUT.MOT")), "old");
      EXPECT_EQ(entries(dir()), (std::vector<std::string>{"OUT.MOT", "in.bin", "list.txt"}));
    }
    EXPECT_TRUE(caught) << "no run was seen with its temporary file";
  }
}

// A run killed outright (SIGKILL) cleans nothing up. Killed at random moments of saves
// of a full image as Intel HEX, it must leave the output old or new, whole; where the
// file system makes files without a name, a kill can leave a file beside the output
// only between the naming of the temporary file and its rename, and then that file is
// the whole new image.
TEST_F(Save, AKilledRunLeavesTheOutputWholeAndNothingButAWholeImage) {
  std::string full = pattern_bytes(0xF0000, 11);
  write_file(dir_.file("full.bin"), full);
  write_file(dir_.file("full.txt"), "full.bin\n");
  write_file(dir_.file("old.txt"), "in.bin\n");
  ASSERT_EQ(exit_code(run(dir(), {{"old.txt", "OLD.HEX"}, kClosed})), 0);
  ASSERT_EQ(exit_code(run(dir(), {{"full.txt", "NEW.HEX"}, kClosed})), 0);
  const std::string old_image = read_file(dir_.file("OLD.HEX"));
  const std::string new_image = read_file(dir_.file("NEW.HEX"));
  ASSERT_NE(old_image, new_image);
  fs::remove(dir_.file("NEW.HEX"));
  int probe = open(dir().c_str(), O_TMPFILE | O_RDWR, 0600);
  bool unnamed = probe >= 0;
  if (probe >= 0) close(probe);

  // How long one save takes here, so that the kills fall all over it.
  auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(exit_code(run(dir(), {{"full.txt", "TIMED.HEX"}, kClosed})), 0);
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - began)
                  .count();
  fs::remove(dir_.file("TIMED.HEX"));
  const std::vector<std::string> inputs = entries(dir());

  std::mt19937 random(20270102);
  std::uniform_int_distribution<long> moment(0, took * 6 / 5);
  int tries = 150, killed = 0, olds = 0, left = 0;
  for (int i = 0; i < tries; ++i) {
    write_file(dir_.file("OUT.HEX"), old_image);
    pid_t pid = start(dir(), {{"full.txt", "OUT.HEX"}, kClosed});
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    Outcome o = finish(dir(), pid);
    killed += WIFSIGNALED(o.status) ? 1 : 0;
    std::string got = read_file(dir_.file("OUT.HEX"));
    ASSERT_TRUE(got == old_image || got == new_image)
        << "try " << i << ": the output is neither image (" << got.size() << " bytes)";
    olds += got == old_image ? 1 : 0;
    for (const std::string& name : entries(dir())) {
      if (name == "OUT.HEX" || std::find(inputs.begin(), inputs.end(), name) != inputs.end()) {
        continue;
      }
      ++left;
      if (unnamed) {
        EXPECT_TRUE(read_file(dir_.file(name)) == new_image)
            << "try " << i << ": " << name << " is no whole copy of the new image";
      }
      fs::remove(dir_.file(name));
    }
  }
  std::printf("%d saves, %d killed, %d left the old output; %d left a file beside it (%s)\n", tries,
              killed, olds, left,
              unnamed ? "temporary files without a name" : "named temporary files");
  EXPECT_GT(killed, 0) << "no save was killed: each took about " << took << " us";
}

}  // namespace

namespace long_names {

// A path of exactly `length` bytes relative to a folder: 20 folders of 200 bytes, then
// a file name of the rest (75 bytes for 4095), no part above 255 bytes.
std::vector<std::string> parts_of_length(std::size_t length, char letter) {
  std::vector<std::string> parts(20, std::string(200, letter));
  std::string file(length - 20 * 201, letter);
  file.replace(file.size() - 4, 4, ".bin");
  parts.push_back(file);
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& p : parts) path += (path.empty() ? "" : "/") + p;
  return path;
}

// The deepest folder of the parts (all but the last), made where missing, opened one
// part at a time: the whole path is longer than a system call takes.
int open_deepest(const std::string& dir, const std::vector<std::string>& parts) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
    mkdirat(fd, parts[i].c_str(), 0755);
    int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

void write_at(int folder, const std::string& name, const std::string& bytes) {
  int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

std::string read_at(int folder, const std::string& name) {
  int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(missing)";
  std::string bytes;
  char piece[4096];
  for (ssize_t got; (got = read(fd, piece, sizeof piece)) > 0;) bytes.append(piece, got);
  close(fd);
  return bytes;
}

// On a POSIX host a name on the command line may have up to 4095 bytes (PATH_MAX with
// its zero byte), the list's and the output's alike; the output's temporary file is
// made, named and renamed within its folder, so that an output of that length saves.
TEST(LongNames, CommandLineNamesOfUpTo4095Bytes) {
  struct Case {
    const char* what;
    std::size_t list_length;    // 0: a short list name
    std::size_t output_length;  // 0: a short output name
    int exit_code;
  };
  const Case cases[] = {
      {"a list name of 4095 bytes", 4095, 0, 0},    {"an output name of 4095 bytes", 0, 4095, 0},
      {"both of 4095 bytes", 4095, 4095, 0},        {"a list name of 4096 bytes", 4096, 0, 2},
      {"an output name of 4096 bytes", 0, 4096, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("data.bin"), "\x11\x22\x33");
    std::vector<std::string> list_parts{"files.lst"};
    if (c.list_length > 0) list_parts = parts_of_length(c.list_length, 'l');
    std::vector<std::string> output_parts{"out.bin"};
    if (c.output_length > 0) output_parts = parts_of_length(c.output_length, 'o');
    int list_folder = open_deepest(dir.path(), list_parts);
    int output_folder = open_deepest(dir.path(), output_parts);
    ASSERT_GE(list_folder, 0);
    ASSERT_GE(output_folder, 0);
    write_at(list_folder, list_parts.back(), "data.bin 10\r\n");
    std::string list = joined(list_parts);
    std::string output = joined(output_parts);
    ASSERT_EQ(list.size(), c.list_length > 0 ? c.list_length : 9u);
    ASSERT_EQ(output.size(), c.output_length > 0 ? c.output_length : 7u);

    Launch l;
    l.args = {list, output};
    Outcome o = run(dir.path(), l);
    EXPECT_EQ(exit_code(o), c.exit_code) << o.console;
    if (c.exit_code == 0) {
      EXPECT_EQ(read_at(output_folder, output_parts.back()), "\x11\x22\x33");
      EXPECT_NE(o.console.find("000010-000012 (3 bytes)\n"), std::string::npos) << o.console;
    } else {
      EXPECT_NE(o.console.find("\nErr:"), std::string::npos) << o.console;
      EXPECT_EQ(read_at(output_folder, output_parts.back()), "(missing)");
    }
    // Nothing else was left in a folder of the output's own.
    if (output_parts.size() > 1) {
      DIR* listing = fdopendir(dup(output_folder));
      ASSERT_NE(listing, nullptr);
      std::vector<std::string> names;
      while (dirent* e = readdir(listing)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(listing);
      std::vector<std::string> wanted;
      if (c.exit_code == 0) wanted.push_back(output_parts.back());
      EXPECT_EQ(names, wanted);
    }
    close(list_folder);
    close(output_folder);
  }
}

}  // namespace long_names
