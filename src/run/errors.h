// Error reports: the English messages of file and record failures.
#pragma once

#include <cstdint>

namespace romweld {

enum class ErrorCode : uint8_t {
  NoFile = 0,          // the file list, or a listed input file, cannot be opened
  NoData = 1,          // an input file holds no data, or the save range holds no bytes
  HexDataErr = 2,      // a character that is not a hex digit stood where one was expected
  SumCheckErr = 3,     // a record's checksum does not match its contents
  FileReadErr = 4,     // reading the file list or an input file failed
  FileWriteErr = 5,    // the output file cannot be opened, or writing it failed
  BufferAreaOver = 6,  // data would lie outside the memory image
  HexAddressArea = 7,  // the save range reaches beyond what the output form can address
};

/// Writes "Err:<message>\n".
void report_error(ErrorCode code);
/// Writes "Err:<message> (<address as %06lX>)\n", the image address shown as absolute.
void report_error_at(ErrorCode code, uint32_t address);

}  // namespace romweld
