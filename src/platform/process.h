// Start and end of the process. What the start does differs per system.
#pragma once

namespace romweld {

/// Prepares the process (see process_prepare_host) and registers the one exit action: whenever the
/// process ends through process_exit or a return from main, every data stream still open is flushed
/// and closed.
void process_start();
/// Ends the process with the exit code, running the exit action.
[[noreturn]] void process_exit(int code);

// Each system's own, in process_posix.cpp and process_win32.cpp.

/// Opens the null device (where there is none, the root folder, read-only) on any of the
/// standard descriptors 0, 1 and 2 that is closed, so that no file the run opens takes
/// its place, and leaves no other descriptor open; lets a failed write to the console or
/// past a file-size limit be a failed write, not the end of the process; and lets an
/// interrupted run remove its temporary file before it ends.
void process_prepare_host();

}  // namespace romweld
