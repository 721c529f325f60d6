#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/output_file_host.h"
#include "support/test_support.h"

namespace romweld {
namespace {

// A temporary name that another run holds is never taken for this run's: the signal
// handler, which removes the name this run made, must not remove that file.
TEST(OutputFileHost, ATakenTemporaryNameIsNeverTheHandlersToRemove) {
  test::TempDir dir;
  std::string taken = dir.file(".OUT.BIN.romweld-abc123");
  test::write_file(taken, "another run's image");
  for (bool copy_source : {false, true}) {
    SCOPED_TRACE(copy_source ? "copied from" : "renamed");
    OutputSave save;
    save.kind = OutputKind::Missing;
    std::memcpy(save.temporary, taken.c_str(), taken.size() + 1);
    EXPECT_EQ(host_make_named(&save, copy_source), Made::Taken);
    EXPECT_EQ(save.temporary_there.load(), 0);
    EXPECT_EQ(save.handle, -1);
    EXPECT_EQ(test::read_file(taken), "another run's image");
  }
}

}  // namespace
}  // namespace romweld
