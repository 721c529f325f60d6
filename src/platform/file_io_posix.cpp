#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/file_io.h"

namespace romweld {

int file_open_read(const char* name) {
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int file_open_write(const char* name) {
  int fd;
  do {
    fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? -1 : fd;
}

long file_read(int handle, void* data, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(handle, data, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

long file_write(int handle, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(handle, p + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<long>(done);
}

int file_close(int handle) {
  return ::close(handle) == 0 ? 0 : -1;
}

int64_t file_length(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool file_exists(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0;
}

namespace {

// Looks in folder dir (empty: the current folder) for an entry whose name equals
// component without regard to ASCII case; the exact name wins over others.
bool match_component(const std::string& dir, const std::string& component, std::string* entry) {
  if (component == "." || component == "..") {
    *entry = component;
    return true;
  }
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, component.c_str()) == 0) {
      *entry = e->d_name;
      found = true;
      break;
    }
    if (!found && ascii_equal_ignoring_case(e->d_name, component.c_str())) {
      *entry = e->d_name;
      found = true;
    }
  }
  ::closedir(d);
  return found;
}

bool copy_out(const std::string& name, char* found, std::size_t found_size) {
  if (name.size() + 1 > found_size) return false;
  std::memcpy(found, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace

int file_find_any_case(const char* name, char* found, std::size_t found_size) {
  if (name[0] == 0) return -1;
  if (file_exists(name)) return copy_out(name, found, found_size) ? 0 : -1;
  std::string upper(name);
  for (char& c : upper) {
    c = ascii_upper(c);
  }
  if (file_exists(upper.c_str())) return copy_out(upper, found, found_size) ? 0 : -1;

  // Walk the path component by component.
  std::string path(name);
  std::string result;
  std::size_t i = 0;
  if (path[0] == '/') {
    result = "/";
    i = 1;
  }
  while (i < path.size()) {
    std::size_t slash = path.find('/', i);
    std::string component =
        path.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
    i = slash == std::string::npos ? path.size() : slash + 1;
    if (component.empty()) continue;
    std::string entry;
    if (!match_component(result, component, &entry)) return -1;
    if (!result.empty() && result.back() != '/') result += '/';
    result += entry;
  }
  if (result.empty() || !file_exists(result.c_str())) return -1;
  return copy_out(result, found, found_size) ? 0 : -1;
}

}  // namespace romweld
