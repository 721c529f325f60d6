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
#include <vector>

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

int file_open_regular(const char* name) {
  int fd = ::_wopen(wide_from_name(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return -1;
  struct _stati64 st;
  if (::_fstati64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    ::_close(fd);
    return -1;
  }
  return fd;
}

int64_t file_read(int handle, void* data, std::size_t n) {
  unsigned count = static_cast<unsigned>(n < kMaxTransfer ? n : kMaxTransfer);
  int got = ::_read(handle, data, count);
  return got < 0 ? -1 : static_cast<int64_t>(got);
}

int64_t file_write(int handle, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    std::size_t left = n - done;
    unsigned count = static_cast<unsigned>(left < kMaxTransfer ? left : kMaxTransfer);
    int put = ::_write(handle, p + done, count);
    if (put < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<int64_t>(done);
}

int file_close(int handle) {
  return ::_close(handle) == 0 ? 0 : -1;
}

int64_t file_length(int handle) {
  struct _stati64 st;
  if (::_fstati64(handle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool file_is_regular(const char* name) {
  struct _stati64 st;
  return ::_wstati64(wide_from_name(name).c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

int folder_entry_names(const char* folder, std::vector<std::string>* names) {
  names->clear();
  std::wstring pattern = wide_from_name(folder);
  if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\' &&
      pattern.back() != L':') {
    pattern += L'\\';
  }
  pattern += L'*';
  struct _wfinddata64_t data;
  intptr_t search = ::_wfindfirst64(pattern.c_str(), &data);
  if (search == -1) return -1;
  do {
    if (std::wcscmp(data.name, L".") == 0 || std::wcscmp(data.name, L"..") == 0) continue;
    names->push_back(utf8_from_wide(data.name, std::wcslen(data.name)));
  } while (::_wfindnext64(search, &data) == 0);
  ::_findclose(search);
  return 0;
}

std::string path_in_entry_form(const char* name) {
  return utf8_from_name(name);
}

bool path_separator(char c) {
  return is_separator(c);
}

std::size_t path_root_length(const char* name) {
  std::string path(name);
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

bool path_may_begin_with_slash() {
  return false;
}

bool names_read_in_code_page() {
  return true;
}

}  // namespace romweld
