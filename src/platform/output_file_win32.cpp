// The output file on Windows: the image goes to a new file made in the output's folder,
// which MoveFileExW with MOVEFILE_REPLACE_EXISTING puts in the output's place in one
// step. A device such as NUL looks like a plain file by its attributes, and a rename
// onto it fails: it is told by opening it and asking GetFileType.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/output_file.h"
#include "platform/output_file_host.h"
#include "platform/text_win32.h"
#include "platform/windows_api.h"

namespace romweld {

namespace {

std::wstring path;  // the output found, links followed

// The new file's name, for the console's control handler as well.
wchar_t unfinished[32768];
volatile LONG unfinished_there = 0;

bool is_separator(wchar_t c) {
  return c == L'/' || c == L'\\';
}

// A C runtime descriptor that owns the handle; -1 (the handle closed) when none is free.
int descriptor_of(HANDLE h) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

// The name of the file that a symbolic link (or other reparse point) leads to.
std::wstring final_name(HANDLE h, const std::wstring& name) {
  DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
  if (n == 0) return name;
  std::wstring resolved(n, L'\0');
  n = GetFinalPathNameByHandleW(h, resolved.data(), n, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= resolved.size()) return name;
  resolved.resize(n);
  return resolved;
}

}  // namespace

int host_find_output(const char* name, FoundOutput* found) {
  *found = {-1, -1, false};
  // UTF-8 when it is valid UTF-8 (the command line), else the ANSI code page.
  std::wstring wide = wide_from_name(name);
  if (wide.empty()) return -1;

  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  path = wide;
  // Opening an existing output for writing proves that it may be written (a read-only
  // file refuses) and tells a device from a file.
  HANDLE existing = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
  if (GetFileType(existing) != FILE_TYPE_DISK) {
    found->in_place = descriptor_of(existing);
    return found->in_place < 0 ? -1 : 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(existing, &info)) found->linked = info.nNumberOfLinks > 1;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    path = final_name(existing, wide);
  }
  found->existing = descriptor_of(existing);
  return found->existing < 0 ? -1 : 0;
}

int host_make_new_file(bool nameless, bool* refused) {
  *refused = false;
  if (simulated_fault == OutputFault::MakeNew) {
    *refused = simulated_error == EACCES || simulated_error == EPERM;
    return -1;
  }
  std::size_t cut = path.size();
  while (cut > 0 && !is_separator(path[cut - 1]) && path[cut - 1] != L':') --cut;
  std::wstring folder = path.substr(0, cut);
  std::wstring base = path.substr(cut);
  static unsigned counter = 0;
  // A file only copied from goes when its handle is closed, however the process ends.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (nameless ? FILE_FLAG_DELETE_ON_CLOSE : 0);
  for (int tries = 0; tries < 100; ++tries) {
    wchar_t tag[16];
    unsigned value = GetCurrentProcessId() * 2654435761u + GetTickCount() + ++counter * 7919u;
    for (int i = 0; i < 6; ++i) {
      tag[i] = L"abcdefghijklmnopqrstuvwxyz0123456789"[value % 36];
      value = value / 36 + static_cast<unsigned>(i) * 131u;
    }
    tag[6] = 0;
    std::wstring name = folder + L"." + base + L".romweld-" + tag;
    if (name.size() >= sizeof unfinished / sizeof unfinished[0]) return -1;
    std::memcpy(unfinished, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    // Shared for deleting, so that the console's control handler can remove it.
    HANDLE h =
        CreateFileW(unfinished, GENERIC_READ | GENERIC_WRITE | (nameless ? DELETE : 0),
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      InterlockedExchange(&unfinished_there, 1);
      int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
      if (fd < 0) {
        CloseHandle(h);
        output_remove_unfinished();
      }
      return fd;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    *refused = error == ERROR_ACCESS_DENIED;
    return -1;
  }
  return -1;
}

int host_create_output() {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? -1 : descriptor_of(h);
}

int host_replace_output() {
  if (!MoveFileExW(unfinished, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return -1;
  }
  InterlockedExchange(&unfinished_there, 0);
  return 0;
}

void host_remove_new_file() {
  output_remove_unfinished();
}

int host_close(int handle) {
  return _close(handle) == 0 ? 0 : -1;
}

int host_flush(int handle) {
  return _commit(handle) == 0 ? 0 : -1;
}

int host_rewind(int handle) {
  return _lseeki64(handle, 0, SEEK_SET) == 0 ? 0 : -1;
}

int host_set_length(int handle, int64_t length) {
  return _chsize_s(handle, length) == 0 ? 0 : -1;
}

void output_remove_unfinished() {
  if (InterlockedExchange(&unfinished_there, 0) != 0) DeleteFileW(unfinished);
}

}  // namespace romweld
