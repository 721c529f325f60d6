// The host's part of the start of the process (process.h), one source per system
// (process_posix.cpp, process_win32.cpp); process_start calls it.
#pragma once

namespace romweld {

/// Opens the null device (where there is none, the root folder, read-only) on any of the
/// standard descriptors 0, 1 and 2 that is closed, so that no file the run opens takes
/// its place, and leaves no other descriptor open; lets a failed write to the console or
/// past a file-size limit be a failed write, not the end of the process; and lets an
/// interrupted run remove its temporary file before it ends.
void process_prepare_host();

}  // namespace romweld
