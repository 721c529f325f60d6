// The output file on Windows: the image goes to a new file made in the output's folder,
// which MoveFileExW with MOVEFILE_REPLACE_EXISTING puts in the output's place in one
// step. A device such as NUL looks like a plain file by its attributes, and a rename
// onto it fails: it is told by opening it and asking GetFileType.
#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <string>

#include "platform/file_io.h"
#include "platform/output_file.h"
#include "platform/text_win32.h"
#include "platform/windows_api.h"

namespace romweld {

namespace {

enum class Way : uint8_t {
  None,      // no output open
  Replace,   // the new file is moved over the output
  CopyInto,  // the new file is copied into the output (it has more than one name)
  InPlace,   // the output itself is written
};

Way way = Way::None;
int handle = -1;         // what the image is written to (a C runtime descriptor)
int output_handle = -1;  // CopyInto: the output itself, open for writing
std::wstring target;     // Replace: the name the new file takes
OutputFault fault = OutputFault::None;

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

int close_handle(int fd) {
  int result = _close(fd) == 0 ? 0 : -1;
  if (fault == OutputFault::Close) result = -1;
  return result;
}

// The name of the file that a symbolic link (or other reparse point) leads to.
std::wstring final_name(HANDLE h, const std::wstring& name) {
  DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
  if (n == 0) return name;
  std::wstring path(n, L'\0');
  n = GetFinalPathNameByHandleW(h, path.data(), n, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= path.size()) return name;
  path.resize(n);
  return path;
}

// Makes the new file beside the output named path; a descriptor, or -1.
int make_new_file(const std::wstring& path) {
  std::size_t cut = path.size();
  while (cut > 0 && !is_separator(path[cut - 1]) && path[cut - 1] != L':') --cut;
  std::wstring folder = path.substr(0, cut);
  std::wstring base = path.substr(cut);
  static unsigned counter = 0;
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
        CreateFileW(unfinished, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      InterlockedExchange(&unfinished_there, 1);
      int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
      if (fd < 0) {
        CloseHandle(h);
        output_remove_unfinished();
      }
      return fd;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return -1;
  }
  return -1;
}

int start_in_place(int fd) {
  if (fd < 0) return -1;
  way = Way::InPlace;
  handle = fd;
  return fd;
}

int copy_into_output() {
  if (_lseeki64(handle, 0, SEEK_SET) != 0 || _lseeki64(output_handle, 0, SEEK_SET) != 0) {
    return -1;
  }
  static unsigned char block[0x10000];
  int64_t total = 0;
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
  if (_chsize_s(output_handle, total) != 0) return -1;
  return _commit(output_handle) == 0 ? 0 : -1;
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
  if (length == 0 || name[length - 1] == '/' || name[length - 1] == '\\') return -1;
  // UTF-8 when it is valid UTF-8 (the command line), else the ANSI code page.
  std::wstring wide = wide_from_name(name);
  if (wide.empty()) return -1;

  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  // Opening an existing output for writing proves that it may be written (a read-only
  // file refuses) and tells a device from a file.
  HANDLE existing = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool exists = existing != INVALID_HANDLE_VALUE;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return -1;
  std::wstring path = wide;
  DWORD links = 1;
  if (exists) {
    if (GetFileType(existing) != FILE_TYPE_DISK) return start_in_place(descriptor_of(existing));
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(existing, &info)) links = info.nNumberOfLinks;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      path = final_name(existing, wide);
    }
  }

  int fd = make_new_file(path);
  if (fd < 0) {
    // No new file can be made in this folder: write the output itself.
    if (!exists) {
      HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      return h == INVALID_HANDLE_VALUE ? -1 : start_in_place(descriptor_of(h));
    }
    if (!SetEndOfFile(existing)) {
      CloseHandle(existing);
      return -1;
    }
    return start_in_place(descriptor_of(existing));
  }
  handle = fd;
  if (exists && links > 1) {
    output_handle = descriptor_of(existing);
    if (output_handle < 0) {
      output_discard();
      return -1;
    }
    way = Way::CopyInto;
  } else {
    if (exists) CloseHandle(existing);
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
    case Way::Replace:
      if (_commit(handle) != 0) result = -1;
      if (close_handle(handle) != 0) result = -1;
      if (result != 0) break;
      if (fault == OutputFault::Replace ||
          !MoveFileExW(unfinished, target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        result = -1;
      } else {
        InterlockedExchange(&unfinished_there, 0);
      }
      break;
    case Way::CopyInto:
      result = copy_into_output();
      if (close_handle(output_handle) != 0) result = -1;
      _close(handle);
      break;
  }
  output_remove_unfinished();
  forget_output();
  return result;
}

void output_discard() {
  if (handle >= 0) _close(handle);
  if (output_handle >= 0) _close(output_handle);
  output_remove_unfinished();
  forget_output();
}

void output_remove_unfinished() {
  if (InterlockedExchange(&unfinished_there, 0) != 0) DeleteFileW(unfinished);
}

void output_simulate_fault(OutputFault f) {
  fault = f;
}

}  // namespace romweld
