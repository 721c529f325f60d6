// Intel HEX files: data records, extended segment and extended linear addresses.
#pragma once

#include <cstdint>

namespace romweld {

/// Loads current_stream as Intel HEX at the entry's load offset. 0, or -1 (reported).
int load_intel_hex();
/// Writes the image bytes first..last as Intel HEX: under a base (/B) at their absolute
/// addresses with extended linear address records, else with segment records. -1 when,
/// without a base, last lies above 0xFFFFF (reported), or a write failed (not reported).
int save_intel_hex(uint32_t first, uint32_t last);

/// 0 when Intel HEX can address a range that ends at last; else -1, reported as
/// save_intel_hex reports it.
int check_intel_hex_range(uint32_t last);

}  // namespace romweld
