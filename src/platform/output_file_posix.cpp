// The output file's primitive steps on POSIX hosts. The temporary file is made with
// O_TMPFILE where the file system allows it: it has no name until it is written and
// fsynced, so that a run killed before then leaves nothing; linkat through
// /proc/self/fd then names it, and rename(2) puts it in the output's place in one step,
// so that a reader (or a second run) sees either the old output or the whole new one.
// Elsewhere it is made under its temporary name from the start. Each of these steps
// works relative to a descriptor of the output's folder, so that no path is longer
// than the output's own name: one of 4095 bytes saves like any other.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ending_signals_posix.h"
#include "platform/interrupted_posix.h"
#include "platform/output_file.h"
#include "platform/output_file_host.h"

namespace romweld {

namespace {

// The ending signals are held back while the flag that the signal handler reads changes
// beside the temporary file's name (a link, a rename, an unlink), so that the two agree.
// They are not held across an open that makes the name, which may block.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number : kEndingSignals) sigaddset(&ending, signal_number);
    sigprocmask(SIG_BLOCK, &ending, &before_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

int stat_retrying(const char* name, struct stat* st) {
  return retry_interrupted([&] { return ::stat(name, st); });
}

// lstat(2), or the fault a test asked for.
int lstat_retrying(const char* name, struct stat* st) {
  if (simulated_fault == OutputFault::Stat) {
    errno = simulated_error;
    return -1;
  }
  return retry_interrupted([&] { return ::lstat(name, st); });
}

// Follows symbolic links from name to the name of the file at their end, which need
// not exist. A link into /proc names an open descriptor of a process (/dev/stdout is
// one), not a file that could be replaced: *descriptor tells. -1 when the links go
// round in a circle or one of them cannot be stat'ed or read (a failure that is not
// "no such file" says nothing of what stands there).
int follow_links(const char* name, std::string* end, bool* descriptor) {
  std::string at = name;
  *descriptor = false;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat_retrying(at.c_str(), &st) != 0) {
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

// The mode a temporary file is made with: 0666 under the umask for a new output, the
// old output's permission bits for an existing one.
mode_t mode_for(const OutputSave& save) {
  return save.kind == OutputKind::Missing ? 0666 : static_cast<mode_t>(save.mode & 0777);
}

// Gives the temporary file the owner and the permission bits of the existing output
// where the user and the file system allow it, else leaves it as it was made.
void carry_over_owner_and_mode(const OutputSave& save, int fd) {
  if (save.kind == OutputKind::Missing) return;
  mode_t wanted = static_cast<mode_t>(save.mode & 07777);
  bool owner_changed = false;
  if (save.owner != ::geteuid() || save.group != ::getegid()) {
    // Root keeps the owner; others may at least keep a group of theirs.
    uid_t owner = static_cast<uid_t>(save.owner);
    gid_t group = static_cast<gid_t>(save.group);
    owner_changed =
        retry_interrupted([&] { return ::fchown(fd, owner, group); }) == 0 ||
        retry_interrupted([&] { return ::fchown(fd, static_cast<uid_t>(-1), group); }) == 0;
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

Made made_from(int error) {
  if (error == EEXIST) return Made::Taken;
  if (error == EACCES || error == EPERM) return Made::Refused;
  return Made::Failed;
}

// The output's folder, open from the making of the temporary file to the end of the
// save; AT_FDCWD, with the whole names, where it could not be opened. The signal
// handlers read both.
int temporary_folder = -1;
std::size_t temporary_prefix = 0;  // the folder's bytes at the start of save.temporary

int folder_for_temporary(const OutputSave& save) {
  if (temporary_folder == -1) {
    const char* folder = save.folder.empty() ? "." : save.folder.c_str();
    int fd = retry_interrupted([&] { return ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    temporary_prefix = fd >= 0 ? save.folder.size() : 0;
    temporary_folder = fd >= 0 ? fd : AT_FDCWD;
  }
  return temporary_folder;
}

// The temporary file's name relative to folder_for_temporary.
const char* in_folder(const char* temporary) {
  return temporary + temporary_prefix;
}

void close_folder_for_temporary() {
  if (temporary_folder >= 0) ::close(temporary_folder);
  temporary_folder = -1;
  temporary_prefix = 0;
}

// The name under which /proc shows the process's descriptor fd.
void descriptor_name(int fd, char* name, std::size_t size) {
  std::snprintf(name, size, "/proc/self/fd/%d", fd);
}

}  // namespace

int host_stat_output(const char* name, OutputSave* save) {
  save->target = name;
  save->folder.clear();
  save->base.clear();
  struct stat st;
  bool there = stat_retrying(name, &st) == 0;
  if (!there && errno != ENOENT) return -1;
  if (there && S_ISDIR(st.st_mode)) {
    save->kind = OutputKind::Folder;
    return 0;
  }
  if (there && !S_ISREG(st.st_mode)) {
    save->kind = OutputKind::Other;
    return 0;
  }
  std::string end;
  bool descriptor = false;
  if (follow_links(name, &end, &descriptor) != 0) return -1;
  if (descriptor) {
    save->kind = OutputKind::Other;
    return 0;
  }
  save->target = end;
  std::size_t slash = end.rfind('/');
  save->folder = slash == std::string::npos ? std::string() : end.substr(0, slash + 1);
  save->base = slash == std::string::npos ? end : end.substr(slash + 1);
  if (!there) {
    save->kind = OutputKind::Missing;
    return 0;
  }
  save->kind = st.st_nlink > 1 ? OutputKind::Linked : OutputKind::Regular;
  save->mode = static_cast<uint32_t>(st.st_mode);
  save->owner = static_cast<uint32_t>(st.st_uid);
  save->group = static_cast<uint32_t>(st.st_gid);
  return 0;
}

int host_open_output(const OutputSave& save, bool create) {
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0);
  return retry_interrupted([&] { return ::open(save.target.c_str(), flags, 0666); });
}

Made host_make_nameless(OutputSave* save, bool copy_source) {
#ifdef O_TMPFILE
  int folder = folder_for_temporary(*save);
  std::string where = folder != AT_FDCWD     ? std::string(".")
                      : save->folder.empty() ? std::string(".")
                                             : save->folder;
  // Never with O_EXCL, which would make the file impossible to link.
  int fd = retry_interrupted([&] {
    return ::openat(folder, where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY,
                    mode_for(*save));
  });
  if (fd < 0) {
    // FAT, some FUSE and network file systems, and older kernels make no file without
    // a name.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Made::Unsupported;
    return made_from(errno);
  }
  if (!copy_source) {
    // The file is named through /proc/self/fd once written: without /proc it could not
    // be, and a named one is made instead, before anything is written.
    char name[64];
    descriptor_name(fd, name, sizeof name);
    struct stat st;
    if (retry_interrupted([&] { return ::lstat(name, &st); }) != 0) {
      ::close(fd);
      return Made::Unsupported;
    }
  }
  save->handle = fd;
  save->nameless = true;
  carry_over_owner_and_mode(*save, fd);
  return Made::Done;
#else
  (void)save;
  (void)copy_source;
  return Made::Unsupported;
#endif
}

Made host_make_named(OutputSave* save, bool copy_source) {
  // The open may block for long (a folder on a network that does not answer), and the
  // signals that end the run are let in meanwhile: one that comes while it blocks can
  // leave a new, empty temporary file. The name is the handler's to remove only once the
  // open has made it: one that failed (EEXIST above all) made nothing of this run's.
  int folder = folder_for_temporary(*save);
  int fd = retry_interrupted([&] {
    return ::openat(folder, in_folder(save->temporary),
                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode_for(*save));
  });
  if (fd < 0) return made_from(errno);
  {
    HeldSignals held;
    save->temporary_there = 1;
    // A file only copied from loses its name at once: nothing can leave it behind.
    if (copy_source &&
        retry_interrupted([&] { return ::unlinkat(folder, in_folder(save->temporary), 0); }) == 0) {
      save->temporary_there = 0;
    }
  }
  save->handle = fd;
  save->nameless = false;
  carry_over_owner_and_mode(*save, fd);
  return Made::Done;
}

Made host_link_temporary(OutputSave* save) {
  char from[64];
  descriptor_name(save->handle, from, sizeof from);
  HeldSignals held;
  // AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH; /proc/self/fd needs no privilege.
  int folder = folder_for_temporary(*save);
  if (retry_interrupted([&] {
        return ::linkat(AT_FDCWD, from, folder, in_folder(save->temporary), AT_SYMLINK_FOLLOW);
      }) != 0) {
    return errno == EEXIST ? Made::Taken : Made::Failed;
  }
  save->temporary_there = 1;
  save->nameless = false;
  return Made::Done;
}

int host_open_folder(const OutputSave& save) {
  const char* folder = save.folder.empty() ? "." : save.folder.c_str();
  return retry_interrupted([&] { return ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

int host_rename_over_output(OutputSave* save) {
  HeldSignals held;
  int folder = folder_for_temporary(*save);
  const char* output = folder != AT_FDCWD ? save->base.c_str() : save->target.c_str();
  if (retry_interrupted(
          [&] { return ::renameat(folder, in_folder(save->temporary), folder, output); }) != 0) {
    return -1;
  }
  save->temporary_there = 0;
  return 0;
}

void host_remove_temporary() {
  HeldSignals held;
  output_remove_temporary();
  close_folder_for_temporary();
}

void host_remove_output(const OutputSave& save) {
  (void)retry_interrupted([&] { return ::unlink(save.target.c_str()); });
}

// Called from signal handlers too: unlinkat and errno alone, on a temporary name
// (relative to its folder's descriptor, as it was made). The loop is its own, not
// retry_interrupted, because it puts back the errno of the code the signal interrupted.
void host_unlink_from_handler(const char* name) {
  int saved = errno;
  int folder = temporary_folder == -1 ? AT_FDCWD : temporary_folder;
  while (::unlinkat(folder, in_folder(name), 0) != 0 && errno == EINTR) {
  }
  errno = saved;
}

int host_fsync(int handle) {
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

int host_cut(int handle) {
  struct stat st;
  if (retry_interrupted([&] { return ::fstat(handle, &st); }) != 0) return -1;
  return S_ISREG(st.st_mode) ? host_set_length(handle, 0) : 0;
}

bool host_is_regular(int handle) {
  struct stat st;
  return retry_interrupted([&] { return ::fstat(handle, &st); }) == 0 && S_ISREG(st.st_mode);
}

}  // namespace romweld
