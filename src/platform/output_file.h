// The output file of a save, replaced whole or not at all. output_file.cpp decides, in
// one switch on what stands at the name, the way of every save; the host's primitive
// steps (output_file_host.h) live in output_file_posix.cpp and output_file_win32.cpp.
//
// output_open gives a handle (as file_io.h's) to write the image to, and touches no
// output. The ways:
//   - a missing output or a regular file: a temporary file in the output's folder,
//     without a name where the file system allows it, else with one that shows it is
//     unfinished (".OUT.BIN.romweld-XXXXXX"). output_commit fsyncs it, names it,
//     renames it over the output in one step and fsyncs the folder; output_discard
//     removes it. Until then the output keeps its old bytes (or stays absent).
//   - a regular file with more than one name (hard links) keeps them: the image goes to
//     a temporary file without a name and is copied into the output when whole.
//   - an output that is no regular file (a device, a pipe, a descriptor of the process
//     such as /dev/stdout), or one in a folder that refuses a temporary file for want of
//     permission, is written in place: output_begin cuts it to length 0, and
//     output_commit fsyncs a regular one (and its folder, when the save made it) and
//     closes it.
//   - a folder, or a name that cannot be stat'ed, is refused.
// A symbolic link keeps the link: the file it points to is replaced.
//
// There is one save at a time; its state is this module's.
#pragma once

#include <cstdint>

namespace romweld {

/// Opens the output named name for the image; a handle to write to, or -1 (nothing was
/// written or created) when no file can stand under that name, an existing output may
/// not be written, what stands under the name cannot be stat'ed, or the temporary file
/// cannot be made for any reason but the folder's permissions. No output is changed
/// until output_begin. Reports nothing.
int output_open(const char* name);

/// Starts the writing: an output written in place is cut to length 0 (the other ways
/// write to the temporary file and need nothing). 0, or -1.
int output_begin();

/// Makes the written image the output, durable when 0 is returned: a temporary file is
/// fsynced, closed and renamed over the output, and the folder fsynced; a hard-linked
/// output gets the image copied into it and is fsynced; an output written in place is
/// fsynced when it is a regular file, its folder too when the save made it, and closed.
/// 0, or -1 when any of it but the folder's fsync failed; then the temporary file is
/// gone and, unless the output is written in place or copied into, the output is as it
/// was before output_open.
int output_commit();

/// Gives up the save: closes the handle and removes the temporary file. An output
/// written in place keeps what was written to it; one that this save made and has not
/// begun to write goes.
void output_discard();

/// Removes the temporary file's name, if it stands, with the calls alone that a signal
/// handler may make. The process's signal handlers call it before the process ends.
void output_remove_temporary();

/// Faults that tests make happen where a real one needs a full disk, a failing device
/// or another user.
enum class OutputFault : uint8_t {
  None,
  Stat,           // the lstat of a symbolic link on the way to the output fails with the error
  MakeTemporary,  // making the temporary file fails with the error
  SetMode,        // giving the temporary file the existing output's permission bits is refused
  Close,          // closing the written file fails (it is closed all the same)
  Rename,         // renaming the temporary file over the output fails
  Copy,           // copying the image into a hard-linked output fails half-way
};
/// Makes the fault happen on every save until it is set back to None; error is the
/// errno value of Stat and MakeTemporary. With no_nameless the file system is taken to
/// make no file without a name (as FAT), whatever it does, so that the named temporary
/// file is tried on any file system.
void output_simulate_fault(OutputFault fault, int error = 0, bool no_nameless = false);

/// Makes every fsync of the file the image is written to (the temporary file, the output
/// copied into or written in place, not the folder) fail with error, until it is set
/// back to 0.
void output_simulate_fsync_failure(int error);

}  // namespace romweld
