// Fuzz target: arbitrary bytes as an S-record input file.
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  romweld::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  romweld::fuzz::load_and_compare(data, size, "INPUT.MOT", romweld::FileKind::SRecord,
                                  "S record data", romweld::fuzz::expect_srecord);
  return 0;
}
