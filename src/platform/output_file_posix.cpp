// The output file on POSIX hosts: the image goes to a new file made with mkstemp in the
// output's folder, which rename(2) puts in the output's place in one step, so that a
// reader (or a second run) sees either the old output or the whole new one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_io.h"
#include "platform/output_file.h"

namespace romweld {

namespace {

enum class Way : uint8_t {
  None,      // no output open
  Replace,   // the new file is renamed over the output
  CopyInto,  // the new file is copied into the output (it has more than one name)
  InPlace,   // the output itself is written
};

Way way = Way::None;
int handle = -1;         // what the image is written to
int output_handle = -1;  // CopyInto: the output itself, open for writing
std::string target;      // Replace: the name the new file takes
OutputFault fault = OutputFault::None;

// The new file's name, for the signal handlers as well: a fixed buffer and a flag that
// a handler may read.
char unfinished[4096];
volatile sig_atomic_t unfinished_there = 0;

// Signals that end the process and whose handler removes the new file; they are held
// back while the new file comes and goes, so that the name and the flag agree.
void hold_ending_signals(sigset_t* before) {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigprocmask(SIG_BLOCK, &ending, before);
}

void release_ending_signals(const sigset_t* before) {
  sigprocmask(SIG_SETMASK, before, nullptr);
}

void remove_new_file() {
  sigset_t before;
  hold_ending_signals(&before);
  output_remove_unfinished();
  release_ending_signals(&before);
}

int close_handle(int fd) {
  // Linux closes the descriptor even when close is interrupted.
  int result = ::close(fd) == 0 || errno == EINTR ? 0 : -1;
  if (fault == OutputFault::Close) result = -1;
  return result;
}

int open_for_writing(const char* name, int flags) {
  int fd;
  do {
    fd = ::open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY | flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

mode_t current_umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Follows symbolic links from name to the name of the file at their end, which need
// not exist. A link into /proc names an open descriptor of a process (/dev/stdout is
// one), not a file that could be replaced: *descriptor tells. -1 when the links go
// round in a circle.
int follow_links(const char* name, std::string* end, bool* descriptor) {
  std::string path = name;
  *descriptor = false;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *end = path;
      return 0;
    }
    char link[4096];
    ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) return -1;
    link[n] = 0;
    if (link[0] == '/') {
      path = link;
    } else {
      std::size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
    }
    if (path.rfind("/proc/", 0) == 0) *descriptor = true;
  }
  return -1;
}

// Makes the new file beside the output named path, with the output's permission bits
// (and owner, where the user may give them) or, for a new output, the usual mode under
// the umask. A descriptor, or -1 when no file can be made there.
int make_new_file(const std::string& path, const struct stat* old) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = folder + "." + base + ".romweld-XXXXXX";
  if (pattern.size() >= sizeof unfinished) return -1;

  sigset_t before;
  hold_ending_signals(&before);
  std::memcpy(unfinished, pattern.c_str(), pattern.size() + 1);
  int fd = ::mkstemp(unfinished);
  if (fd >= 0) unfinished_there = 1;
  release_ending_signals(&before);
  if (fd < 0) return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  mode_t mode = 0666 & ~current_umask();
  if (old != nullptr) {
    mode = old->st_mode & 07777;
    if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
      // Root keeps the owner; others may at least keep a group of theirs.
      if (::fchown(fd, old->st_uid, old->st_gid) != 0) (void)::fchown(fd, -1, old->st_gid);
    }
  }
  if (::fchmod(fd, mode) != 0) {
    ::close(fd);
    remove_new_file();
    return -1;
  }
  return fd;
}

int start_in_place(int fd) {
  if (fd < 0) return -1;
  way = Way::InPlace;
  handle = fd;
  return fd;
}

// Copies the whole image from the new file into the output, over its old bytes, and
// cuts the output to the image's length.
int copy_into_output() {
  if (::lseek(handle, 0, SEEK_SET) != 0 || ::lseek(output_handle, 0, SEEK_SET) != 0) return -1;
  static unsigned char block[0x10000];
  off_t total = 0;
  for (;;) {
    int64_t got = file_read(handle, block, sizeof block);
    if (got < 0) return -1;
    if (got == 0) break;
    std::size_t n = static_cast<std::size_t>(got);
    if (fault == OutputFault::Copy) {
      file_write(output_handle, block, n / 2);
      return -1;
    }
    if (file_write(output_handle, block, n) != got) return -1;
    total += got;
  }
  if (::ftruncate(output_handle, total) != 0) return -1;
  return ::fsync(output_handle) == 0 ? 0 : -1;
}

void forget_output() {
  way = Way::None;
  handle = -1;
  output_handle = -1;
  target.clear();
}

}  // namespace

int output_open(const char* name) {
  output_discard();
  std::size_t length = std::strlen(name);
  if (length == 0 || name[length - 1] == '/') return -1;

  struct stat st;
  bool exists = ::stat(name, &st) == 0;
  if (!exists && errno != ENOENT) return -1;
  if (exists && S_ISDIR(st.st_mode)) return -1;
  if (exists && !S_ISREG(st.st_mode)) return start_in_place(open_for_writing(name, O_TRUNC));

  std::string path;
  bool descriptor = false;
  if (follow_links(name, &path, &descriptor) != 0) return -1;
  if (descriptor) return start_in_place(open_for_writing(name, O_TRUNC));

  // Opening an existing output for writing proves that the user may write it: a rename
  // would replace a file that its owner made read-only.
  int existing = -1;
  if (exists) {
    existing = open_for_writing(path.c_str(), 0);
    if (existing < 0) return -1;
  }
  int fd = make_new_file(path, exists ? &st : nullptr);
  if (fd < 0) {
    // No new file can be made in this folder: write the output itself.
    if (existing < 0) return start_in_place(open_for_writing(path.c_str(), O_CREAT | O_TRUNC));
    if (::ftruncate(existing, 0) != 0) {
      ::close(existing);
      return -1;
    }
    return start_in_place(existing);
  }
  handle = fd;
  if (exists && st.st_nlink > 1) {
    way = Way::CopyInto;
    output_handle = existing;
  } else {
    if (existing >= 0) ::close(existing);
    way = Way::Replace;
    target = path;
  }
  return fd;
}

int output_commit() {
  int result = 0;
  switch (way) {
    case Way::None:
      return -1;
    case Way::InPlace:
      result = close_handle(handle);
      break;
    case Way::Replace: {
      if (::fsync(handle) != 0) result = -1;
      if (close_handle(handle) != 0) result = -1;
      if (result != 0) break;
      sigset_t before;
      hold_ending_signals(&before);
      if (fault == OutputFault::Replace || ::rename(unfinished, target.c_str()) != 0) {
        result = -1;
      } else {
        unfinished_there = 0;
      }
      release_ending_signals(&before);
      break;
    }
    case Way::CopyInto:
      result = copy_into_output();
      if (close_handle(output_handle) != 0) result = -1;
      ::close(handle);
      break;
  }
  remove_new_file();
  forget_output();
  return result;
}

void output_discard() {
  if (handle >= 0) ::close(handle);
  if (output_handle >= 0) ::close(output_handle);
  remove_new_file();
  forget_output();
}

void output_remove_unfinished() {
  if (unfinished_there != 0) {
    ::unlink(unfinished);
    unfinished_there = 0;
  }
}

void output_simulate_fault(OutputFault f) {
  fault = f;
}

}  // namespace romweld
