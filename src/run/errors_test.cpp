/*
 * Compares the text that report_error and report_error_at write to standard output with the full
 * expected lines, so a missing line feed, a changed word or an extra character fails a test.
 */
#include "run/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/test_support.h"

namespace romweld {
namespace {

using test::capture_stdout;

struct MessageCase {
  ErrorCode code;
  const char* line;
};

// The code's number is the index into the message table, so going through the codes one by one
// shows when the enum and the table no longer stand in the same order. A new code needs a row
// here.
TEST(ErrorReport, EachCodeWritesItsMessageOnOneLine) {
  const MessageCase cases[] = {
      {ErrorCode::NoFile, "Err:No file.\n"},
      {ErrorCode::NoData, "Err:No data.\n"},
      {ErrorCode::HexDataErr, "Err:Hex data err.\n"},
      {ErrorCode::SumCheckErr, "Err:Sum check err.\n"},
      {ErrorCode::FileReadErr, "Err:File read err.\n"},
      {ErrorCode::FileWriteErr, "Err:File write err.\n"},
      {ErrorCode::BufferAreaOver, "Err:Buffer area over.\n"},
      {ErrorCode::HexAddressArea, "Err:HEX address area.\n"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(capture_stdout([&] { report_error(c.code); }), c.line);
  }
}

struct AddressCase {
  uint32_t address;
  const char* line;
};

// The field width of six pads but does not cut: 0x1234 is written as 001234, while 0x1234567 keeps
// its seven digits.
TEST(ErrorReport, AddressFormHasAtLeastSixUpperCaseDigits) {
  const AddressCase cases[] = {
      {0x0, "Err:Sum check err. (000000)\n"},
      {0x1234, "Err:Sum check err. (001234)\n"},
      {0x10000, "Err:Sum check err. (010000)\n"},
      {0xABCDEF, "Err:Sum check err. (ABCDEF)\n"},
      {0x1234567, "Err:Sum check err. (1234567)\n"},
      {0xFEDCBA98, "Err:Sum check err. (FEDCBA98)\n"},
      {0xFFFFFFFF, "Err:Sum check err. (FFFFFFFF)\n"},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(capture_stdout([&] { report_error_at(ErrorCode::SumCheckErr, c.address); }), c.line);
  }
}

// Both reports fall into one capture, so their order shows too.
TEST(ErrorReport, TwoReportsGiveTwoLinesInOrder) {
  std::string out = capture_stdout([] {
    report_error_at(ErrorCode::HexAddressArea, 0x100000);
    report_error(ErrorCode::FileWriteErr);
  });
  EXPECT_EQ(out, "Err:HEX address area. (100000)\nErr:File write err.\n");
}

}  // namespace
}  // namespace romweld
