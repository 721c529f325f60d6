// The exit codes of a run.
#pragma once

namespace romweld {

enum class ExitCode : int {
  Written = 0,         // the output file was written
  HelpShown = 1,       // the help text was shown
  BadCommandLine = 2,  // the command line is bad
  NoMemory = 2,        // the memory for the image cannot be had
  LoadFailed = 3,      // the file list or a listed input file failed to load
  SaveFailed = 4,      // the save failed
};

/// The process exit status of a code.
constexpr int exit_status(ExitCode code) {
  return static_cast<int>(code);
}

}  // namespace romweld
