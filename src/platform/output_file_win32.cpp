// The output file's primitive steps on Windows: the temporary file always has a name,
// and MoveFileExW with MOVEFILE_REPLACE_EXISTING puts it in the output's place in one
// step; MOVEFILE_WRITE_THROUGH makes the rename itself durable, so no folder is synced
// after it. A device such as NUL looks like a regular file by its attributes, and a
// rename onto it fails: it is told by opening it and asking GetFileType. The names of
// the save (target, folder, temporary) are kept in UTF-8 and given to Windows wide.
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

bool is_separator(wchar_t c) {
  return c == L'/' || c == L'\\';
}

std::wstring wide(const std::string& utf8) {
  return wide_from_utf8(utf8.data(), utf8.size());
}

// A C runtime descriptor that owns the handle; -1 (the handle closed) when none is free.
int descriptor_of(HANDLE h, int flags) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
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

Made made_from(DWORD error) {
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Made::Taken;
  if (error == ERROR_ACCESS_DENIED) return Made::Refused;
  return Made::Failed;
}

}  // namespace

int host_stat_output(const char* name, OutputSave* save) {
  save->folder.clear();
  save->base.clear();
  // UTF-8 when it is valid UTF-8 (the command line), else the ANSI code page.
  std::wstring path = wide_from_name(name);
  if (path.empty()) return -1;
  save->target = utf8_from_wide(path.data(), path.size());

  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    save->kind = OutputKind::Folder;
    return 0;
  }
  // Only an open file tells a device from a disk file, and a symbolic link its end.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return -1;
    save->kind = OutputKind::Missing;
  } else if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    save->kind = OutputKind::Other;
    return 0;
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    bool linked = GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1;
    save->kind = linked ? OutputKind::Linked : OutputKind::Regular;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      path = final_name(h, path);
      save->target = utf8_from_wide(path.data(), path.size());
    }
    CloseHandle(h);
  }
  std::size_t cut = path.size();
  while (cut > 0 && !is_separator(path[cut - 1]) && path[cut - 1] != L':') --cut;
  save->folder = utf8_from_wide(path.data(), cut);
  save->base = utf8_from_wide(path.data() + cut, path.size() - cut);
  return 0;
}

int host_open_output(const OutputSave& save, bool create) {
  // Opening an existing output for writing proves that it may be written: a read-only
  // file refuses.
  HANDLE h =
      CreateFileW(wide(save.target).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? -1 : descriptor_of(h, _O_WRONLY);
}

Made host_make_nameless(OutputSave*, bool) {
  // Every file has a name here; one only copied from goes when it is closed.
  return Made::Unsupported;
}

Made host_make_named(OutputSave* save, bool copy_source) {
  std::wstring name = wide(save->temporary);
  // A file only copied from goes when its handle is closed, however the process ends.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (copy_source ? FILE_FLAG_DELETE_ON_CLOSE : 0);
  // Shared for deleting, so that the console's control handler can remove it.
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | (copy_source ? DELETE : 0),
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return made_from(GetLastError());
  save->temporary_there = 1;
  int fd = descriptor_of(h, _O_RDWR);
  if (fd < 0) {
    host_remove_temporary();
    return Made::Failed;
  }
  save->handle = fd;
  save->nameless = false;
  return Made::Done;
}

Made host_link_temporary(OutputSave*) {
  return Made::Failed;  // never nameless here
}

int host_open_folder(const OutputSave&) {
  return -1;  // the rename is made with MOVEFILE_WRITE_THROUGH
}

int host_rename_over_output(OutputSave* save) {
  if (!MoveFileExW(wide(save->temporary).c_str(), wide(save->target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return -1;
  }
  save->temporary_there = 0;
  return 0;
}

void host_remove_temporary() {
  output_remove_temporary();
}

void host_remove_output(const OutputSave& save) {
  DeleteFileW(wide(save.target).c_str());
}

// Called from the console's control handler too, which runs in a thread of its own.
void host_unlink_from_handler(const char* name) {
  static wchar_t wide_name[32768];
  int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_name, 32768);
  if (n > 0) DeleteFileW(wide_name);
}

int host_fsync(int handle) {
  return _commit(handle) == 0 ? 0 : -1;
}

int host_rewind(int handle) {
  return _lseeki64(handle, 0, SEEK_SET) == 0 ? 0 : -1;
}

int host_set_length(int handle, int64_t length) {
  return _chsize_s(handle, length) == 0 ? 0 : -1;
}

int host_cut(int handle) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  if (h == INVALID_HANDLE_VALUE) return -1;
  return GetFileType(h) == FILE_TYPE_DISK ? host_set_length(handle, 0) : 0;
}

bool host_is_regular(int handle) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
}

}  // namespace romweld
