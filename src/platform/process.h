// Start and end of the process. What the start does differs per system.
#pragma once

namespace romweld {

/// Prepares the process as the host needs (process_host.h) and registers the one exit action:
/// whenever the process ends through process_exit or a return from main, every data stream still
/// open is flushed and closed.
void process_start();
/// Ends the process with the exit code, running the exit action.
[[noreturn]] void process_exit(int code);

}  // namespace romweld
