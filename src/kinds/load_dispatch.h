// Load dispatch: frames the reader of one input file.
#pragma once

namespace romweld {

/// Loads the file of the current list entry with the reader of its kind, writing the
/// load report and, on success, the span line. 0 when loaded, -1 (reported) when not.
int load_file();

}  // namespace romweld
