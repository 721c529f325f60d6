#include "formats/binary.h"

#include "formats/hex_codec.h"
#include "image/address_span.h"
#include "image/memory_image.h"
#include "platform/stream.h"
#include "run/errors.h"
#include "run/file_list.h"

namespace romweld {

namespace {

// A piece read over bytes that an earlier file loaded, or a piece of the save range that
// lies beyond the image.
unsigned char piece_buffer[kBulkPiece];

}  // namespace

int load_binary() {
  const uint32_t offset = image_address_of(list_entry.load_offset);
  const uint32_t capacity = memory_image.capacity;
  int64_t length = stream_file_length(current_stream);
  if (length < 0) {
    report_error_at(ErrorCode::FileReadErr, offset);
    return -1;
  }
  if (length == 0) {
    report_error_at(ErrorCode::NoData, offset);
    return -1;
  }
  // The length is compared in full width: a file of 4 GiB + 1 byte is not one byte long.
  if (offset >= capacity || length > static_cast<int64_t>(capacity - offset)) {
    report_error_at(ErrorCode::BufferAreaOver, offset);
    return -1;
  }
  uint32_t address = offset;
  uint32_t remaining = static_cast<uint32_t>(length);
  file_span.first = offset;
  file_span.last = offset;
  while (remaining > 0) {
    uint32_t piece = remaining < kBulkPiece ? remaining : kBulkPiece;
    // Where no byte of the piece was loaded before, it goes straight into the image; the
    // range was tested above, so the image holds every piece.
    unsigned char* direct = image_store_run(address, piece, RunAccess::Bulk);
    unsigned char* into = direct != nullptr ? direct : piece_buffer;
    if (stream_read_block(current_stream, into, piece) != piece) {
      report_error_at(ErrorCode::FileReadErr, address);
      return -1;
    }
    if (direct == nullptr) image_store(address, piece_buffer, piece, RunAccess::Bulk);
    address += piece;
    remaining -= piece;
    file_span.bytes += piece;
  }
  file_span.last = address - 1;
  span_merge();
  return 0;
}

int save_binary(uint32_t first, uint32_t last) {
  uint32_t count = last - first + 1;
  uint32_t position = first;
  while (count > 0) {
    uint32_t piece = count < kBulkPiece ? count : kBulkPiece;
    const unsigned char* bytes = image_read_run(position, piece, RunAccess::Bulk);
    if (bytes == nullptr) {
      // Addresses the image does not hold read as image_get gives them.
      for (uint32_t i = 0; i < piece; ++i) piece_buffer[i] = image_get(position + i);
      bytes = piece_buffer;
    }
    if (stream_write_block(current_stream, bytes, piece) != piece) return -1;
    position += piece;
    count -= piece;
  }
  return 0;
}

}  // namespace romweld
