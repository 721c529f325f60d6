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

#include "platform/output_file.h"
#include "platform/output_file_host.h"

namespace romweld {

namespace {

std::string path;  // the output found, links followed
struct stat old;   // the output found, when it exists
bool old_there = false;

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
  std::string at = name;
  *descriptor = false;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *end = at;
      return 0;
    }
    char link[4096];
    ssize_t n = ::readlink(at.c_str(), link, sizeof link - 1);
    if (n < 0) return -1;
    link[n] = 0;
    if (link[0] == '/') {
      at = link;
    } else {
      std::size_t slash = at.rfind('/');
      at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + link;
    }
    if (at.rfind("/proc/", 0) == 0) *descriptor = true;
  }
  return -1;
}

int in_place(FoundOutput* found, int fd) {
  found->in_place = fd;
  return fd < 0 ? -1 : 0;
}

}  // namespace

int host_find_output(const char* name, FoundOutput* found) {
  *found = {-1, -1, false};
  old_there = ::stat(name, &old) == 0;
  if (!old_there && errno != ENOENT) return -1;
  if (old_there && S_ISDIR(old.st_mode)) return -1;
  if (old_there && !S_ISREG(old.st_mode)) return in_place(found, open_for_writing(name, O_TRUNC));

  bool descriptor = false;
  if (follow_links(name, &path, &descriptor) != 0) return -1;
  if (descriptor) return in_place(found, open_for_writing(name, O_TRUNC));

  // Opening an existing output for writing proves that the user may write it: a rename
  // would replace a file that its owner made read-only.
  if (old_there) {
    found->existing = open_for_writing(path.c_str(), 0);
    if (found->existing < 0) return -1;
    found->linked = old.st_nlink > 1;
  }
  return 0;
}

// The new file has the output's permission bits (and owner, where the user may give
// them) or, for a new output, the usual mode under the umask.
int host_make_new_file() {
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
  if (old_there) {
    mode = old.st_mode & 07777;
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      // Root keeps the owner; others may at least keep a group of theirs, and failing
      // that the new file has this user's group.
      bool kept = ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, -1, old.st_gid) == 0;
      (void)kept;
    }
  }
  if (::fchmod(fd, mode) != 0) {
    ::close(fd);
    host_remove_new_file();
    return -1;
  }
  return fd;
}

int host_create_output() {
  return open_for_writing(path.c_str(), O_CREAT | O_TRUNC);
}

int host_replace_output() {
  sigset_t before;
  hold_ending_signals(&before);
  int result = ::rename(unfinished, path.c_str()) == 0 ? 0 : -1;
  if (result == 0) unfinished_there = 0;
  release_ending_signals(&before);
  return result;
}

void host_remove_new_file() {
  sigset_t before;
  hold_ending_signals(&before);
  output_remove_unfinished();
  release_ending_signals(&before);
}

int host_close(int handle) {
  // Linux closes the descriptor even when close is interrupted.
  return ::close(handle) == 0 || errno == EINTR ? 0 : -1;
}

int host_flush(int handle) {
  return ::fsync(handle) == 0 ? 0 : -1;
}

int host_rewind(int handle) {
  return ::lseek(handle, 0, SEEK_SET) == 0 ? 0 : -1;
}

int host_set_length(int handle, int64_t length) {
  return ::ftruncate(handle, static_cast<off_t>(length)) == 0 ? 0 : -1;
}

void output_remove_unfinished() {
  if (unfinished_there != 0) {
    ::unlink(unfinished);
    unfinished_there = 0;
  }
}

}  // namespace romweld
