// The host's part of the output file (output_file.h), one source per system
// (output_file_posix.cpp, output_file_win32.cpp). It answers one question, what stands
// at the output's name, and carries out primitive steps: open, make a temporary file,
// name it, fsync, rename, remove. It decides nothing: output_file.cpp chooses the way
// of every save from what the host reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/output_file.h"

namespace romweld {

/// The fault a test asked for (output_simulate_fault) and its errno value.
extern OutputFault simulated_fault;
extern int simulated_error;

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
  InPlace,              // the output itself is cut to length 0 and written
  CopyIntoLinked,       // a nameless temporary file, copied into the output when whole
  Refuse,               // no output can be made: the save fails before it writes
};

/// How making or naming a temporary file went.
enum class Made : uint8_t {
  Done,
  Taken,        // the name is taken: try another one
  Unsupported,  // the file system makes no file without a name: make a named one
  Refused,      // the folder refuses a file for want of permission
  Failed,       // any other failure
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
  int handle = -1;        // the image is written here
  int output = -1;        // the existing output, open for writing; CopyIntoLinked copies into it
  bool created = false;   // InPlace: the output was missing and this save made it
  bool begun = false;     // the writing has begun (an output in place is cut)
  bool nameless = false;  // the temporary file has no name yet
  // The temporary file's name, for signal handlers as well: the folder of an output
  // name of up to 4095 bytes and an entry of up to 255.
  char temporary[4096 + 256] = {};
  std::atomic<int> temporary_there{0};  // 1 while that name stands in the folder
};

/// Stats the output named name, symbolic links followed, and fills in save's kind,
/// target, folder, base, and for an existing file its mode and owner. 0, or -1 when
/// what stands there cannot be learned (then no output can be made).
int host_stat_output(const char* name, OutputSave* save);

/// Opens save.target for writing, never cutting it; with create, makes it when it is
/// missing. A handle, or -1.
int host_open_output(const OutputSave& save, bool create);

/// Makes a temporary file without a name in save->folder, where the file system allows
/// it, open for reading and writing with the output's mode (and owner, where allowed).
/// Unless copy_source, the file must be able to take a name later (host_link_temporary):
/// where it cannot, Unsupported, and nothing is left open.
Made host_make_nameless(OutputSave* save, bool copy_source);

/// Makes the temporary file save->temporary, which must not exist, with the output's
/// mode (and owner); a copy_source loses its name at once, or goes when it is closed.
Made host_make_named(OutputSave* save, bool copy_source);

/// Gives the nameless temporary file the name save->temporary.
Made host_link_temporary(OutputSave* save);

/// The output's folder, open for an fsync after the rename; -1 where it cannot be
/// opened (the save goes on without), or where the rename itself syncs (Windows).
int host_open_folder(const OutputSave& save);

/// Renames the temporary file over save.target, in one step; 0, or -1.
int host_rename_over_output(OutputSave* save);

/// Removes the temporary file's name, if it stands, as output_remove_temporary does,
/// with no ending signal let in between the flag and the name.
void host_remove_temporary();

/// Removes save.target (an output that the save made and never wrote).
void host_remove_output(const OutputSave& save);

/// Removes the file name with the calls alone that a signal handler may make.
void host_unlink_from_handler(const char* name);

/// Makes the bytes written to the handle durable; 0, or -1.
int host_fsync(int handle);

/// Moves the handle's position back to the start of the file; 0, or -1.
int host_rewind(int handle);

/// Cuts or extends the file to length bytes; 0, or -1.
int host_set_length(int handle, int64_t length);

/// Cuts a regular file to length 0; leaves a device or a pipe as it is. 0, or -1.
int host_cut(int handle);

/// Whether the handle is open on a regular file (on a disk file, on Windows), not on a
/// device, a pipe or a terminal. False when it cannot be learned.
bool host_is_regular(int handle);

}  // namespace romweld
