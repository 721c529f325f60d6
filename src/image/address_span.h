// Address spans: which image addresses the loads have written.
#pragma once

#include <cstdint>

namespace romweld {

struct AddressSpan {
  uint32_t first;  // lowest address written
  uint32_t last;   // highest address written, inclusive
  uint32_t bytes;  // data bytes stored; a byte stored twice counts twice

  bool operator==(const AddressSpan&) const = default;
};

extern AddressSpan file_span;     // the file being loaded
extern AddressSpan overall_span;  // every file merged so far
extern bool overall_valid;        // overall_span holds at least one file's span

/// Folds file_span into overall_span.
void span_merge();

}  // namespace romweld
