// The signals that end a run on POSIX hosts and whose handler first removes the
// temporary file's name (process_posix.cpp sets the handler; output_file_posix.cpp
// holds them back while that name comes and goes).
#pragma once

#include <csignal>

namespace romweld {

inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace romweld
