// The host's part of the output file (output_file.h), one source per system
// (output_file_posix.cpp, output_file_win32.cpp). It answers one question, what stands
// at the output's name, and carries out primitive steps: open, make a temporary file,
// link it, fsync, rename, remove. It decides nothing: output_file.cpp chooses the way
// of every save from what the host reports. The steps that tests can make fail ask
// output_fault_at (output_fault.h) themselves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace romweld {

/// What stands at the output's name, symbolic links followed.
enum class OutputKind : uint8_t {
  Missing,  // nothing: the save makes the output
  Regular,  // a regular file with one name
  Linked,   // a regular file with more than one name (hard links)
  Folder,   // a folder: no output can stand there
  Other,    // a device, a pipe, a descriptor of the process (/dev/stdout)
};

/// How a save goes.
enum class SaveWay : uint8_t {
  None,                 // no save open
  TemporaryThenRename,  // a temporary file beside the output, renamed over it when whole
  InPlace,              // the output itself is truncated to length 0 and written
  CopyIntoLinked,       // an unnamed temporary file, copied into the output when whole
  Refuse,               // no output can be made: the save fails before it writes
};

/// How making or linking a temporary file went.
enum class Made : uint8_t {
  Done,
  Exists,            // EEXIST: the name is taken, try another one
  NotSupported,      // the file system makes no unnamed file (EOPNOTSUPP): make a named one
  PermissionDenied,  // EACCES, EPERM: the folder refuses a new file
  Failed,            // any other failure
};

/// The state of the one save in progress. output_file.cpp owns it; the host fills in
/// what it finds and what it makes.
struct OutputSave {
  SaveWay way = SaveWay::None;
  OutputKind kind = OutputKind::Missing;
  std::string target;  // the name to open: the file at the end of the links, or for
                       // Other the name as given (UTF-8 on Windows)
  std::string folder;  // the target's folder, with its separator; "" for the current one
  std::string base;    // the target's name in its folder
  uint32_t mode = 0;   // an existing output's permission bits and owner (POSIX)
  uint32_t owner = 0;
  uint32_t group = 0;
  int handle = -1;       // the image is written here
  int output = -1;       // the existing output, open for writing; CopyIntoLinked copies into it
  bool created = false;  // InPlace: the output was missing and this save made it
  bool begun = false;    // the writing has begun (an output in place is truncated)
  bool unnamed = false;  // the temporary file has no name yet (O_TMPFILE)
  // The temporary file's name, for signal handlers as well: the folder of an output
  // name of up to 4095 bytes and an entry of up to 255.
  char temporary[4096 + 256] = {};
  std::atomic<int> temporary_there{0};  // 1 while that name stands in the folder
};

/// Stats the output named name, symbolic links followed, and fills in save's kind,
/// target, folder, base, and for an existing file its mode and owner. 0, or -1 when
/// what stands there cannot be learned (then no output can be made).
int host_stat_output(const char* name, OutputSave* save);

/// Opens save.target for writing, never truncating it; with create, makes it when it is
/// missing. A handle, or -1.
int host_open_output(const OutputSave& save, bool create);

/// Makes an unnamed temporary file in save->folder, where the file system allows it,
/// open for reading and writing with the output's mode (and owner, where allowed).
/// Unless copy_source, the file must be able to take a name later (host_link_temporary):
/// where it cannot, NotSupported, and nothing is left open.
Made host_make_unnamed(OutputSave* save, bool copy_source);

/// Makes the temporary file save->temporary, which must not exist, with the output's
/// mode (and owner); a copy_source loses its name at once, or goes when it is closed.
Made host_make_named(OutputSave* save, bool copy_source);

/// Gives the unnamed temporary file the name save->temporary.
Made host_link_temporary(OutputSave* save);

/// The output's folder, open for an fsync after the rename; -1 where it cannot be
/// opened (the save goes on without), or where the rename itself syncs (Windows).
int host_open_folder(const OutputSave& save);

/// Renames the temporary file over save.target, in one step; 0, or -1.
int host_rename_over_output(OutputSave* save);

/// Removes the temporary file's name, if it stands, with no ending signal let in
/// between the flag and the name, and lets go of what the host keeps for it.
void host_remove_temporary(OutputSave* save);

/// Removes the temporary file's name, if it stands, with the calls alone that a signal
/// handler may make.
void host_remove_temporary_in_handler(OutputSave* save);

/// Removes save.target (an output that the save made and never wrote).
void host_remove_output(const OutputSave& save);

/// Closes the file written (the temporary file, or the output written in place or
/// copied into); 0, or -1 when the close reports a failure (it is closed all the same).
int host_close(int handle);

/// Makes the bytes written to the file of the image durable; 0, or -1.
int host_fsync(int handle);

/// Makes the folder's entries durable; 0, or -1.
int host_fsync_folder(int folder);

/// Writes n bytes of the image into the hard-linked output; the count written, or -1.
int64_t host_write_copy(int handle, const void* data, std::size_t n);

/// Moves the handle's position back to the start of the file; 0, or -1.
int host_rewind(int handle);

/// Truncates or extends the file to length bytes; 0, or -1.
int host_truncate(int handle, int64_t length);

/// Truncates a regular file to length 0; leaves a device or a pipe as it is. 0, or -1
/// (also when what the handle is open on cannot be learned).
int host_truncate_if_regular(int handle);

/// Whether the handle is open on a regular file (on a disk file, on Windows), not on a
/// device, a pipe or a terminal. False when it cannot be learned.
bool host_is_regular(int handle);

}  // namespace romweld
