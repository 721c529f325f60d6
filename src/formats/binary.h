// Raw binary files: the image bytes themselves.
#pragma once

#include <cstdint>

namespace romweld {

/// Places the whole of current_stream at the entry's load offset. 0, or -1 (reported).
int load_binary();
/// Writes the image bytes first..last to current_stream. 0, or -1 when a write failed.
int save_binary(uint32_t first, uint32_t last);

}  // namespace romweld
