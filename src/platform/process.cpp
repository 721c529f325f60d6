#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/stream.h"

namespace romweld {

namespace {

bool registered = false;

void close_streams_at_exit() {
  stream_close_all();
  std::fflush(stdout);
}

}  // namespace

void process_start() {
  if (registered) return;
  registered = true;
  std::atexit(close_streams_at_exit);
}

void process_exit(int code) { std::exit(code); }

}  // namespace romweld
