// The output file of a save, replaced whole or not at all. output_file.cpp decides the
// way a save goes; what each host does for it (output_file_host.h) lives in
// output_file_posix.cpp and output_file_win32.cpp.
//
// output_open gives a handle (as file_io.h's) to write the image to. For a plain file
// that is a new file in the output's folder, with a name of its own that shows it is
// unfinished (".OUT.BIN.romweld-XXXXXX"); output_commit puts it in the output's place in
// one step, output_discard removes it, and until one of them the output keeps its old
// bytes (or stays absent). Other outputs are written in place:
//   - an existing output that is no plain file (a device, a pipe, a descriptor of the
//     process such as /dev/stdout);
//   - a folder where no new file can be made, though the output itself can be opened.
// Any other failure to make the new file fails the save before anything is written.
// A plain file with more than one name (hard links) keeps them: the image goes to a new
// file first, which has no name once it is open, and is copied into the output only
// when complete. A symbolic link keeps the link: the file it points to is replaced.
//
// There is one output at a time; its state is this module's.
#pragma once

#include <cstdint>

namespace romweld {

/// Opens the output named name for the image; a handle to write to, or -1 (nothing was
/// written or created) when no file can stand under that name, an existing output may
/// not be written, what stands under the name cannot be looked at, or the new file
/// cannot be made for any reason but the folder's permissions. Reports nothing.
int output_open(const char* name);

/// Makes the written image the output: makes the bytes durable, closes the handle,
/// replaces the output (or copies the image into it). 0, or -1 when any of it failed;
/// then the new file is gone and, unless the output is written in place, the output
/// is as it was before output_open.
int output_commit();

/// Gives up the save: closes the handle and removes the new file. An output written in
/// place keeps what was written to it.
void output_discard();

/// Removes the unfinished new file, if there is one, with the calls alone that a signal
/// handler may make. The process's signal handlers call it before the process ends.
void output_remove_unfinished();

/// Faults that tests make happen where a real one needs a full disk, a failing device
/// or another user.
enum class OutputFault : uint8_t {
  None,
  LookAt,   // looking at a symbolic link on the way to the output fails with the error
  MakeNew,  // making the new file fails with the error
  SetMode,  // giving the new file the existing output's permission bits is refused
  Close,    // closing the written file fails (it is closed all the same)
  Replace,  // putting the new file in the output's place fails
  Copy,     // copying the image into a hard-linked output fails half-way
};
/// Makes the fault happen on every save until it is set back to None; error is the
/// errno value of LookAt and MakeNew.
void output_simulate_fault(OutputFault fault, int error = 0);

}  // namespace romweld
