#include "run/hex_scan.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace romweld {
namespace {

struct ScanCase {
  const char* text;
  bool found;
  uint32_t value;  // what the destination holds afterwards
};

// The destination starts with a marker so that "kept its value" shows.
constexpr uint32_t kMarker = 0xDEADBEEF;

TEST(ScanHex, ReadsLikeLongHexConversion) {
  const ScanCase cases[] = {
      {"0", true, 0},
      {"4000", true, 0x4000},
      {"abcDEF", true, 0xABCDEF},
      {"0x1F", true, 0x1F},
      {"0XfF", true, 0xFF},
      {" \t\n\v\f\r12", true, 0x12},  // every kind of white space is skipped
      {"+7", true, 7},
      {"-1", true, 0xFFFFFFFF},
      {"-0x10", true, 0xFFFFFFF0},
      {"-0", true, 0},
      {"  +0x8000  hex", true, 0x8000},
      {"123456789", true, 0x23456789},  // only the last eight digits count
      {"FFFFFFFFF0", true, 0xFFFFFFF0},
      {"12;comment", true, 0x12},
      {"0x", true, 0},  // the 0 is the value when no digit follows the x
      {"0xg", true, 0},
      {"00x5", true, 0},  // a second x is no prefix
      {"0x0x5", true, 0},
      {"+0x", true, 0},
      {"-0x", true, 0},
      {" 0x 5", true, 0},
      {"", false, kMarker},
      {"   ", false, kMarker},
      {"g12", false, kMarker},
      {"x12", false, kMarker},
      {"-", false, kMarker},
      {"+-1", false, kMarker},
      {"- 1", false, kMarker},  // no white space between the sign and the digits
      {";4000", false, kMarker},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t value = kMarker;
    EXPECT_EQ(scan_hex(c.text, &value), c.found);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
}  // namespace romweld
