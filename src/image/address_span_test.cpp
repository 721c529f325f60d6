/*
 * Checks how span_merge folds file_span into overall_span. The table test merges lists of spans in
 * order and compares the result, covering order, overlap, unsigned comparison and a wrapping byte
 * count; the second test covers the first merge alone. Both work on shared globals, so they reset
 * module state before and after.
 */
#include "image/address_span.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/test_support.h"

namespace romweld {
namespace {

struct MergeCase {
  const char* name;
  std::vector<AddressSpan> files;  // merged in this order
  AddressSpan overall;
};

TEST(SpanMerge, CoversEveryFileAndCountsEveryByte) {
  // Byte counts add up whatever the overlap: the three files give 0x100 + 0x51 + 0x3B1 = 0x502,
  // and 0xFFFFFFFF + 2 wraps to 1.
  const MergeCase cases[] = {
      {"a single file", {{0x1234, 0x1243, 0x10}}, {0x1234, 0x1243, 0x10}},
      {"overlapping files count twice",
       {{0x100, 0x1FF, 256}, {0x180, 0x27F, 256}},
       {0x100, 0x27F, 512}},
      {"a lower file after a higher one",
       {{0x8000, 0x8FFF, 0x1000}, {0x0000, 0x00FF, 0x100}},
       {0x0000, 0x8FFF, 0x1100}},
      {"the same span twice", {{0x40, 0x4F, 16}, {0x40, 0x4F, 16}}, {0x40, 0x4F, 32}},
      {"a file inside the span changes only the count",
       {{0x0, 0xEFFFF, 0xF0000}, {0x10, 0x20, 0x11}},
       {0x0, 0xEFFFF, 0xF0011}},
      {"three files widen both ends",
       {{0x500, 0x5FF, 0x100}, {0x400, 0x450, 0x51}, {0x550, 0x900, 0x3B1}},
       {0x400, 0x900, 0x502}},
      {"high addresses compare unsigned",
       {{0x7FFFFFFF, 0x80000000, 2}, {0x80000000, 0xFFFFFFFF, 1}},
       {0x7FFFFFFF, 0xFFFFFFFF, 3}},
      {"the count wraps in 32 bits", {{0x0, 0x0, 0xFFFFFFFF}, {0x1, 0x1, 2}}, {0x0, 0x1, 1}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a case's first file would widen the span left by the case before.
    test::reset_module_state();
    for (const AddressSpan& f : c.files) {
      file_span = f;
      span_merge();
      EXPECT_TRUE(overall_valid);
    }
    EXPECT_EQ(overall_span, c.overall);
  }
  test::reset_module_state();
}

TEST(SpanMerge, FirstMergeCopiesTheFileSpanWhateverOverallHeld) {
  test::reset_module_state();
  // Before any merge the overall span is not valid, so its fields do not count.
  overall_span = AddressSpan{0, 0xFFFFFFFF, 99};
  // Lies inside the stale span, so a merge that widened instead of copying would keep 0 to
  // 0xFFFFFFFF.
  file_span = AddressSpan{0x300, 0x3FF, 0x100};
  span_merge();
  EXPECT_EQ(overall_span.first, 0x300u);
  EXPECT_EQ(overall_span.last, 0x3FFu);
  EXPECT_EQ(overall_span.bytes, 0x100u);
  // The file span is read only.
  EXPECT_EQ(file_span.first, 0x300u);
  EXPECT_EQ(file_span.bytes, 0x100u);
  test::reset_module_state();
}

}  // namespace
}  // namespace romweld
