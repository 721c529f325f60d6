// Fuzz target: arbitrary bytes as an Intel HEX input file.
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  romweld::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  romweld::fuzz::load_and_compare(data, size, "INPUT.HEX", romweld::FileKind::IntelHex, "HEX data",
                                  romweld::fuzz::expect_intel_hex);
  return 0;
}
