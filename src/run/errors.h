// Error reports: the English messages of file and record failures, and the warnings,
// which tell of an image that may not be what the user meant and change nothing else.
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

enum class WarningCode : uint8_t {
  Overwrites = 0,     // a file changed bytes that an earlier store of the run loaded
  BeyondSaved = 1,    // loaded data lies at or beyond the size that /A saves
  LooksIntelHex = 2,  // a file loaded as binary by its extension begins as Intel HEX
  LooksSRecords = 3,  // the same, beginning as S-records
};

/// Writes "Warn:<message>\n".
void report_warning(WarningCode code);
/// Writes "Warn:<message> (<first>-<last>)\n", the image addresses as the console shows
/// them (%06lX).
void report_warning_at(WarningCode code, uint32_t first, uint32_t last);

}  // namespace romweld
