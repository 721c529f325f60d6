// Motorola S-record files: S1, S2 and S3 data records and their terminators.
#pragma once

#include <cstdint>

namespace romweld {

/// Address width of written S-records: 0 chosen at save time from the last address,
/// 1 two address bytes (S1/S9), 2 three (S2/S8), 3 four (S3/S7).
using SRecordWidth = uint8_t;

extern SRecordWidth srecord_width;  // the width of the S-records being written

/// Loads current_stream as S-records at the entry's load offset. 0, or -1 (reported).
int load_srecord();
/// Writes the image bytes first..last as S-records of srecord_width (0: chosen from the
/// last absolute address) at their absolute addresses, base + image address. -1 when a
/// width fixed by the extension cannot hold the last one (reported) or a write failed
/// (not reported here).
int save_srecord(uint32_t first, uint32_t last);

/// 0 when srecord_width can write a range that ends at last; else -1, reported as
/// save_srecord reports it.
int check_srecord_range(uint32_t last);

}  // namespace romweld
