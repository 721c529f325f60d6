#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/interrupted_posix.h"

// Built with 32-bit file offsets, a 32-bit system fails to open or even to look at a
// file of 2 GiB or more, and to list folders whose entries carry 64-bit positions.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

namespace romweld {

namespace {

int open_retrying(const char* name, int flags) {
  return retry_interrupted([&] { return ::open(name, flags, 0666); });
}

int fstat_retrying(int fd, struct stat* st) {
  return retry_interrupted([&] { return ::fstat(fd, st); });
}

}  // namespace

int file_open_read(const char* name) {
  int fd = open_retrying(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat_retrying(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int file_open_regular(const char* name) {
  // Opening without delay: a FIFO without a writer or a device that waits must not
  // hold the run. For a regular file the flag changes nothing and is taken off.
  int fd = open_retrying(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  int flags = retry_interrupted([&] { return ::fcntl(fd, F_GETFL); });
  if (fstat_retrying(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      retry_interrupted([&] { return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); }) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int64_t file_read(int handle, void* data, std::size_t n) {
  ssize_t got = retry_interrupted([&] { return ::read(handle, data, n); });
  return got < 0 ? -1 : static_cast<int64_t>(got);
}

int64_t file_write(int handle, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = retry_interrupted([&] { return ::write(handle, p + done, n - done); });
    if (put < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<int64_t>(done);
}

int file_close(int handle) {
  // Linux closes the descriptor even when close is interrupted.
  return ::close(handle) == 0 || errno == EINTR ? 0 : -1;
}

int64_t file_length(int handle) {
  struct stat st;
  if (fstat_retrying(handle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool file_is_regular(const char* name) {
  struct stat st;
  return retry_interrupted([&] { return ::stat(name, &st); }) == 0 && S_ISREG(st.st_mode);
}

int folder_entry_names(const char* folder, std::vector<std::string>* names) {
  names->clear();
  DIR* d = retry_interrupted([&] { return ::opendir(folder[0] == 0 ? "." : folder); });
  if (d == nullptr) return -1;
  // readdir gives nullptr at the end and on failure; errno, set to 0 before each call,
  // tells them apart.
  for (;;) {
    struct dirent* e = retry_interrupted([&] {
      errno = 0;
      return ::readdir(d);
    });
    if (e == nullptr) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names->emplace_back(e->d_name);
  }
  int error = errno;
  ::closedir(d);
  if (error != 0) {
    names->clear();
    return -1;
  }
  return 0;
}

std::string path_in_entry_form(const char* name) {
  return name;
}

bool path_separator(char c) {
  return c == '/';
}

std::size_t path_root_length(const char* name) {
  return name[0] == '/' ? 1 : 0;
}

bool path_may_begin_with_slash() {
  return true;
}

bool names_read_in_code_page() {
  return false;
}

}  // namespace romweld
