// Puts the program's module state back to its state at start, for the unit tests and the
// fuzz targets alike. Needs nothing but the program's own sources.
#pragma once

namespace romweld::test {

/// Puts the command line, the list entry, the spans, the codec state and the image's
/// notice flag and map of loaded addresses back to their state at start, closes every stream still
/// open, forgets the folders the file search has listed, turns off the simulated memory service and
/// sets the console's texts back to Japanese in Shift_JIS. The image storage, once allocated, is
/// kept.
void reset_module_state();

}  // namespace romweld::test
