// The exit codes of a run.
#pragma once

namespace romweld {

enum ExitCode : int {
  kExitWritten = 0,         // the output file was written
  kExitHelpShown = 1,       // the help text was shown
  kExitBadCommandLine = 2,  // the command line is bad, or the image memory cannot be had
  kExitLoadFailed = 3,      // a listed input file (or the list itself) failed to load
  kExitSaveFailed = 4,      // the save failed
};

}  // namespace romweld
