// The output file on POSIX hosts: the image goes to a new file made under a random name
// in the output's folder, which rename(2) puts in the output's place in one step, so
// that a reader (or a second run) sees either the old output or the whole new one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/interrupted_posix.h"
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
  return retry_interrupted(
      [&] { return ::open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY | flags, 0666); });
}

int look_at(const char* name, struct stat* st) {
  return retry_interrupted([&] { return ::stat(name, st); });
}

// lstat(2), or the fault a test asked for.
int look_at_link(const char* name, struct stat* st) {
  if (simulated_fault == OutputFault::LookAt) {
    errno = simulated_error;
    return -1;
  }
  return retry_interrupted([&] { return ::lstat(name, st); });
}

// Follows symbolic links from name to the name of the file at their end, which need
// not exist. A link into /proc names an open descriptor of a process (/dev/stdout is
// one), not a file that could be replaced: *descriptor tells. -1 when the links go
// round in a circle or one of them cannot be looked at or read (a failure that is not
// "no such file" says nothing of what stands there).
int follow_links(const char* name, std::string* end, bool* descriptor) {
  std::string at = name;
  *descriptor = false;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (look_at_link(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return -1;
      *end = at;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      *end = at;
      return 0;
    }
    char link[4096];
    ssize_t n = retry_interrupted([&] { return ::readlink(at.c_str(), link, sizeof link - 1); });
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

// Six characters from [a-z0-9] for the new file's name, new on every call. The name
// need not be secret: O_EXCL makes sure that no file of another is taken.
void random_tag(char* tag) {
  static uint64_t state = 0;
  struct timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  state = state * 6364136223846793005u + 1442695040888963407u +
          (static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
           (static_cast<uint64_t>(::getpid()) << 40));
  uint64_t value = state ^ (state >> 29);
  for (int i = 0; i < 6; ++i) {
    tag[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[value % 36];
    value /= 36;
  }
}

// Gives the new file the owner and the permission bits of the existing output where
// the user and the file system allow it, else leaves it as it was made.
void carry_over_owner_and_mode(int fd) {
  mode_t wanted = old.st_mode & 07777;
  bool owner_changed = false;
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    // Root keeps the owner; others may at least keep a group of theirs.
    owner_changed =
        retry_interrupted([&] { return ::fchown(fd, old.st_uid, old.st_gid); }) == 0 ||
        retry_interrupted([&] { return ::fchown(fd, static_cast<uid_t>(-1), old.st_gid); }) == 0;
  }
  // The bits given at creation are the output's unless the umask took some off (or a
  // change of owner cleared set-user-ID and set-group-ID).
  struct stat made;
  if (!owner_changed && retry_interrupted([&] { return ::fstat(fd, &made); }) == 0 &&
      (made.st_mode & 07777) == wanted) {
    return;
  }
  if (simulated_fault == OutputFault::SetMode) return;
  (void)retry_interrupted([&] { return ::fchmod(fd, wanted); });
}

}  // namespace

int host_find_output(const char* name, FoundOutput* found) {
  *found = {-1, -1, false};
  old_there = look_at(name, &old) == 0;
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

// The new file is made with the mode the output is to have: 0666 under the umask for a
// new output, the old output's permission bits for an existing one (and its owner,
// where the user may give it). A file system that refuses to change them leaves what
// it gave.
int host_make_new_file(bool nameless, bool* refused) {
  *refused = false;
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The name takes 16 bytes more than the output's: an output whose name is near the
  // longest a folder entry may have (255 bytes) lends only the start of it.
  constexpr std::size_t kLongestEntry = 255;
  constexpr std::size_t kAdded = 16;  // "." and ".romweld-XXXXXX"
  if (base.size() > kLongestEntry - kAdded) base.resize(kLongestEntry - kAdded);
  std::string pattern = folder + "." + base + ".romweld-XXXXXX";
  if (pattern.size() >= sizeof unfinished) {
    errno = ENAMETOOLONG;
    return -1;
  }
  mode_t mode = old_there ? old.st_mode & 0777 : 0666;

  int fd = -1;
#ifdef O_TMPFILE
  // A file only copied from needs no name at all where the file system makes files
  // without one; elsewhere it gets a name that is removed at once.
  if (nameless && simulated_fault != OutputFault::MakeNew) {
    std::string where = folder.empty() ? std::string(".") : folder;
    fd = retry_interrupted(
        [&] { return ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, mode); });
  }
#endif
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    sigset_t before;
    hold_ending_signals(&before);
    std::memcpy(unfinished, pattern.c_str(), pattern.size() + 1);
    random_tag(unfinished + pattern.size() - 6);
    if (simulated_fault == OutputFault::MakeNew) {
      errno = simulated_error;
    } else {
      fd = retry_interrupted([&] {
        return ::open(unfinished, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
      });
    }
    int error = errno;
    if (fd >= 0) {
      unfinished_there = 1;
      // A file only copied from loses its name at once: nothing can leave it behind.
      if (nameless && retry_interrupted([&] { return ::unlink(unfinished); }) == 0) {
        unfinished_there = 0;
      }
    }
    release_ending_signals(&before);
    if (fd >= 0) break;
    if (error == EEXIST) continue;
    *refused = error == EACCES || error == EPERM;
    return -1;
  }
  if (fd < 0) return -1;
  if (old_there) carry_over_owner_and_mode(fd);
  return fd;
}

int host_create_output() {
  return open_for_writing(path.c_str(), O_CREAT | O_TRUNC);
}

int host_replace_output() {
  sigset_t before;
  hold_ending_signals(&before);
  int result = retry_interrupted([&] { return ::rename(unfinished, path.c_str()); }) == 0 ? 0 : -1;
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
  return retry_interrupted([&] { return ::fsync(handle); }) == 0 ? 0 : -1;
}

int host_rewind(int handle) {
  return retry_interrupted([&] { return ::lseek(handle, 0, SEEK_SET); }) == 0 ? 0 : -1;
}

int host_set_length(int handle, int64_t length) {
  return retry_interrupted([&] { return ::ftruncate(handle, static_cast<off_t>(length)); }) == 0
             ? 0
             : -1;
}

// Called from signal handlers too: unlink and errno alone, no allocation.
void output_remove_unfinished() {
  if (unfinished_there != 0) {
    int saved = errno;
    while (::unlink(unfinished) != 0 && errno == EINTR) {
    }
    errno = saved;
    unfinished_there = 0;
  }
}

}  // namespace romweld
