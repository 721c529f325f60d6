// Save dispatch: frames the writer of the output file.
#pragma once

namespace romweld {

/// Writes the save range to output_name in the form its extension selects, with the
/// save report. 0 when written, -1 (reported) when not.
int save_image();

}  // namespace romweld
