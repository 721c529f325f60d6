// Writers that cut a file to length 0 and write it in place, for the tests, the fuzz
// targets and the benchmark: the program itself writes an output only through
// platform/output_file.h, which replaces it whole.
#pragma once

#include "platform/stream.h"

namespace romweld::test {

/// Creates a file, or cuts an existing one to length 0, for writing; a handle (as
/// file_io.h's), or -1.
int file_open_write(const char* name);

/// The same as a stream for binary writing, which stream_close closes with its file;
/// nullptr on failure.
Stream* stream_open_write(const char* name);

}  // namespace romweld::test
