// Faults that tests make happen in a save's host steps, where a real one needs a full
// disk, a failing device or another user. Each host step that can be made to fail asks
// output_fault_at (output_file_posix.cpp, output_file_win32.cpp, and output_fault.cpp
// for the two steps that are the same on every host); the shared steps of a save
// (output_file.cpp) know nothing of them, and the program never sets one.
#pragma once

#include <cstdint>

namespace romweld {

enum class OutputFault : uint8_t {
  None,
  Stat,           // the lstat of a symbolic link on the way to the output fails with the error
  MakeTemporary,  // making the temporary file fails with the error
  SetMode,        // giving the temporary file the existing output's permission bits is refused
  Close,          // closing the written file fails (it is closed all the same)
  Rename,         // renaming the temporary file over the output fails
  Copy,           // copying the image into a hard-linked output fails half-way
  // Asked by the host steps alone, never given to output_simulate_fault:
  Fsync,      // an fsync of the written file fails (output_simulate_fsync_failure)
  NoUnnamed,  // the file system makes no unnamed file (output_simulate_fault's no_unnamed)
};

/// Makes the fault happen on every save until it is set back to None; error is the
/// errno value of Stat and MakeTemporary. With no_unnamed the file system is taken to
/// make no unnamed file (as FAT), whatever it does, so that the named temporary file is
/// tried on any file system.
void output_simulate_fault(OutputFault fault, int error = 0, bool no_unnamed = false);

/// Makes every fsync of the file the image is written to (the temporary file, the output
/// copied into or written in place, not the folder) fail with error, until it is set
/// back to 0.
void output_simulate_fsync_failure(int error);

/// True when a test asked the step to fail; errno is then the error asked for.
bool output_fault_at(OutputFault step);

}  // namespace romweld
