#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/process_host.h"
#include "platform/stream.h"

namespace romweld {

namespace {

bool registered = false;

void close_streams_at_exit() {
  stream_close_all();
  output_discard();
  console_flush();
}

}  // namespace

void process_start() {
  if (registered) return;
  registered = true;
  process_prepare_host();
  std::atexit(close_streams_at_exit);
}

void process_exit(int code) {
  // Before the exit action, which a process that never started (a test) has not got.
  console_flush();
  std::exit(code);
}

}  // namespace romweld
