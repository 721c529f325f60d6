// The operating system's file services, behind one interface: the POSIX and the
// Windows versions live in file_io_posix.cpp and file_io_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romweld {

/// Opens an existing file for reading; a handle, or -1.
int file_open_read(const char* name);
/// Creates a file or cuts an existing one to length 0, for writing; a handle, or -1.
int file_open_write(const char* name);
/// Reads up to n bytes; the count read (0 at the end), or -1 on failure.
long file_read(int handle, void* data, std::size_t n);
/// Writes n bytes; the count written, or -1 on failure.
long file_write(int handle, const void* data, std::size_t n);
/// Closes the handle; 0, or -1 on failure.
int file_close(int handle);
/// The length in bytes of an open file, in full width; -1 when it cannot be learned.
int64_t file_length(int handle);
/// True when the name names an existing file or folder.
bool file_exists(const char* name);

/// Finds an existing file the way MS-DOS would, whatever the case of its name: the name
/// as given, then upper-cased, then each component of the path matched without regard
/// to ASCII case against the entries of its folder. Writes the name that exists to
/// found (found_size bytes at most) and returns 0, or returns -1 when there is none.
int file_find_any_case(const char* name, char* found, std::size_t found_size);

}  // namespace romweld
