// What the fuzz targets share: a private working folder, the console captured in
// memory, a check of the whole image, and plain reference readers of the two record
// forms that tell what a load must do. Before every input a target puts the module state
// back with test::reset_module_state (support/module_state.h), as the unit tests do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "image/address_span.h"
#include "support/module_state.h"

namespace romweld::fuzz {

/// Once per process: makes a fresh working folder and enters it, sends standard output
/// into memory and allocates the image (filled with kBackground).
void start();

/// The byte every image address holds before an input runs.
constexpr uint8_t kBackground = 0x5A;

/// Writes the bytes to the file, creating it or cutting it to length 0.
void write_file(const char* name, const uint8_t* data, std::size_t size);

/// The console text written since the last call.
std::string take_console();

/// Ends the process with a message on standard error.
[[noreturn]] void check_failed(const char* what);
/// Ends the process with a message on standard error when ok is false. Inline, so that
/// the static analysis sees that nothing after a failed check runs.
inline void check(bool ok, const char* what) {
  if (!ok) check_failed(what);
}
/// As check, and shows both texts when they differ.
void check_text(const std::string& got, const std::string& want, const char* what);
/// Ends the process when the span differs from the expected one.
void check_span(const AddressSpan& got, const AddressSpan& want, const char* what);

/// Stores of image bytes in the order they were made.
using Writes = std::vector<std::pair<uint32_t, uint8_t>>;

/// Checks that the image holds kBackground everywhere except where the writes (applied in
/// order) put their bytes, then puts kBackground back at those addresses.
void check_image(const Writes& writes);

/// What a load of one file must do: its result, the console text after the load
/// report, the stores that reach the image (in order) and file_span afterwards.
struct Expected {
  bool loaded = false;
  std::string console;
  Writes writes;
  AddressSpan span = {0, 0, 0};
};

/// The line that warns of the loaded bytes that a file's stores (in order) change, given
/// the bytes that the earlier loads of the run stored (kept up to date): empty when none.
std::string overwrite_line(const Writes& writes, std::map<uint32_t, uint8_t>* loaded);

/// The load of the bytes as an Intel HEX file at the offset, by the rules the program
/// documents: every record type, the cut-short and type 04 rules, /SUM, the capacity.
Expected expect_intel_hex(const uint8_t* data, std::size_t size, uint32_t offset, bool ignore_sum,
                          uint32_t capacity);
/// The same for an S-record file.
Expected expect_srecord(const uint8_t* data, std::size_t size, uint32_t offset, bool ignore_sum,
                        uint32_t capacity);

}  // namespace romweld::fuzz
