/*
 * The first merge copies file_span whole, and later ones widen the ends and add the byte count, so
 * overlapping files count their shared addresses twice.
 */
#include "image/address_span.h"

namespace romweld {

AddressSpan file_span = {0, 0, 0};
AddressSpan overall_span = {0, 0, 0};
bool overall_valid = false;

void span_merge() {
  if (!overall_valid) {
    overall_valid = true;
    overall_span = file_span;
    return;
  }
  overall_span.bytes += file_span.bytes;
  if (file_span.first < overall_span.first) overall_span.first = file_span.first;
  if (file_span.last > overall_span.last) overall_span.last = file_span.last;
}

}  // namespace romweld
