// The run sequence: from the command line to the saved image.
#pragma once

namespace romweld {

/// Runs the program on its arguments and returns the exit code. A stage that ends the
/// run itself (the image allocation, a failed load) exits the process from there.
int run_program(int argc, const char* const* argv);

}  // namespace romweld
