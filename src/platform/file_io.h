// The operating system's file services, behind one interface: the POSIX and the
// Windows versions live in file_io_posix.cpp and file_io_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace romweld {

/// Opens an existing file for reading; a handle, or -1.
int file_open_read(const char* name);
/// Opens an existing regular file for reading without ever waiting on a FIFO or a
/// device; a handle, or -1 for a folder, a FIFO, a device or a missing name.
int file_open_regular(const char* name);
/// Reads up to n bytes; the count read (0 at the end), or -1 on failure.
int64_t file_read(int handle, void* data, std::size_t n);
/// Writes n bytes; the count written, or -1 on failure.
int64_t file_write(int handle, const void* data, std::size_t n);
/// Closes the handle; 0, or -1 on failure.
int file_close(int handle);
/// The length in bytes of an open file, in full width; -1 when it cannot be learned.
int64_t file_length(int handle);
/// True when the name, links followed, names a regular file (not a folder, a FIFO or
/// a device).
bool file_is_regular(const char* name);

/// The names of a folder's entries, without "." and "..", in the order the system gives
/// them; the folder "" is the current one. 0, or -1 when the folder cannot be read.
int folder_entry_names(const char* folder, std::vector<std::string>* names);

/// The name in the form in which folder_entry_names gives the entries, for matching its
/// parts against them: as it is on POSIX; on Windows in UTF-8, read from UTF-8 when it
/// is valid UTF-8, else from the ANSI code page.
std::string path_in_entry_form(const char* name);

/// The longest name the command line takes, with its zero byte: a POSIX path of up to
/// 4095 bytes (PATH_MAX), the 259 characters of a Windows path.
#ifdef _WIN32
constexpr std::size_t kCommandLineNameSize = 260;
#else
constexpr std::size_t kCommandLineNameSize = 4096;
#endif

/// True when the character separates the parts of a path on this host.
bool path_separator(char c);
/// The length of the root at the start of a path, the part that names no folder entry:
/// "/" on POSIX; a drive ("C:", "C:\"), a lone "\" or a share ("\\server\share\")
/// on Windows; 0 for a relative path. The rest of the path is its parts, between
/// separators.
std::size_t path_root_length(const char* name);
/// True when a path of this host can begin with '/' (POSIX); false where whole paths
/// begin with a drive and '/' marks a switch alone (Windows).
bool path_may_begin_with_slash();
/// True when the host itself reads a name that is not UTF-8 in a code page of its own
/// (Windows: the ANSI code page); false where a name is its bytes alone (POSIX).
bool names_read_in_code_page();

}  // namespace romweld
