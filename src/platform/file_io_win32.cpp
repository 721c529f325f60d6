// The file services on Windows, through the C runtime's low-level calls. Every data
// file is opened in binary mode, so that no line end is translated and a Ctrl-Z byte
// does not end it; the streams above this layer do the MS-DOS text conventions. Names
// go to Windows as wide characters, so that a name in any script is found: a name is
// read as UTF-8 when it is valid UTF-8, else in the ANSI code page (text_win32.h).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/ascii.h"
#include "platform/file_io.h"
#include "platform/text_win32.h"

namespace romweld {

namespace {

// _read and _write take an unsigned int count and return an int; a longer transfer
// goes in pieces of this size.
constexpr std::size_t kMaxTransfer = 0x40000000;

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

int file_open_read(const char* name) {
  int fd = ::_wopen(wide_from_name(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return -1;
  struct _stati64 st;
  if (::_fstati64(fd, &st) != 0 || (st.st_mode & _S_IFMT) == _S_IFDIR) {
    ::_close(fd);
    return -1;
  }
  return fd;
}

int file_open_write(const char* name) {
  int fd =
      ::_wopen(wide_from_name(name).c_str(),
               _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  return fd < 0 ? -1 : fd;
}

long file_read(int handle, void* data, std::size_t n) {
  unsigned count = static_cast<unsigned>(n < kMaxTransfer ? n : kMaxTransfer);
  int got = ::_read(handle, data, count);
  return got < 0 ? -1 : static_cast<long>(got);
}

long file_write(int handle, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    std::size_t left = n - done;
    unsigned count = static_cast<unsigned>(left < kMaxTransfer ? left : kMaxTransfer);
    int put = ::_write(handle, p + done, count);
    if (put < 0) return done > 0 ? static_cast<long>(done) : -1;
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<long>(done);
}

int file_close(int handle) {
  return ::_close(handle) == 0 ? 0 : -1;
}

int64_t file_length(int handle) {
  struct _stati64 st;
  if (::_fstati64(handle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool file_exists(const char* name) {
  std::wstring wide = wide_from_name(name);
  struct _stati64 st;
  if (::_wstati64(wide.c_str(), &st) == 0) return true;
  // The runtime's stat refuses a folder name that ends in a separator ("C:\data\");
  // the folder still exists.
  std::size_t n = wide.size();
  if (n > 1 && (wide[n - 1] == L'/' || wide[n - 1] == L'\\')) {
    wide.pop_back();
    return ::_wstati64(wide.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
  }
  return false;
}

namespace {

// Looks in folder dir (empty: the current folder; else ending in a separator or a
// drive "C:") for an entry whose name equals component without regard to ASCII case;
// the exact name wins over others. The folder, the component and the entry are UTF-8.
bool match_component(const std::string& dir, const std::string& component, std::string* entry) {
  if (component == "." || component == "..") {
    *entry = component;
    return true;
  }
  std::wstring pattern = wide_from_utf8(dir.data(), dir.size()) + L"*";
  struct _wfinddata64_t data;
  intptr_t search = ::_wfindfirst64(pattern.c_str(), &data);
  if (search == -1) return false;
  bool found = false;
  do {
    std::string name = utf8_from_wide(data.name, std::wcslen(data.name));
    if (name == component) {
      *entry = name;
      found = true;
      break;
    }
    if (!found && ascii_equal_ignoring_case(name.c_str(), component.c_str())) {
      *entry = name;
      found = true;
    }
  } while (::_wfindnext64(search, &data) == 0);
  ::_findclose(search);
  return found;
}

bool copy_out(const std::string& name, char* found, std::size_t found_size) {
  if (name.size() + 1 > found_size) return false;
  std::memcpy(found, name.c_str(), name.size() + 1);
  return true;
}

// The part of the path that names no folder entry: a drive ("C:"), a root ("\", "C:\")
// or a share ("\\server\share\"). Its length.
std::size_t root_length(const std::string& path) {
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    std::size_t i = 2;
    for (int parts = 0; parts < 2 && i < path.size(); ++parts) {
      while (i < path.size() && !is_separator(path[i])) ++i;
      if (i < path.size()) ++i;
    }
    return i;
  }
  std::size_t i = 0;
  if (path.size() >= 2 && path[1] == ':') i = 2;
  if (i < path.size() && is_separator(path[i])) ++i;
  return i;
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

  // Windows itself does not tell cases apart, but a folder may be marked to do so;
  // walk the path component by component as on other hosts, in UTF-8, the form that
  // the folder's entries are read in.
  std::string path = utf8_from_name(name);
  std::size_t i = root_length(path);
  std::string result = path.substr(0, i);
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > i) {
      std::string entry;
      if (!match_component(result, path.substr(i, end - i), &entry)) return -1;
      result += entry;
      if (end < path.size()) result += path[end];
    }
    i = end < path.size() ? end + 1 : end;
  }
  if (result.empty() || !file_exists(result.c_str())) return -1;
  return copy_out(result, found, found_size) ? 0 : -1;
}

}  // namespace romweld
