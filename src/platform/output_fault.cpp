/*
 * Keeps the requested faults in globals that outlast a save; output_fault_at turns them into a yes
 * or no, with errno set for a failing step, and the close and copy steps at the end return that as
 * -1.
 */
#include "platform/output_fault.h"

#include <cerrno>

#include "platform/file_io.h"
#include "platform/output_file_host.h"

namespace romweld {

namespace {

OutputFault simulated_fault = OutputFault::None;
int simulated_error = 0;
bool simulated_no_unnamed = false;
int simulated_fsync_error = 0;

}  // namespace

void output_simulate_fault(OutputFault fault, int error, bool no_unnamed) {
  simulated_fault = fault;
  simulated_error = error;
  simulated_no_unnamed = no_unnamed;
}

void output_simulate_fsync_failure(int error) {
  simulated_fsync_error = error;
}

bool output_fault_at(OutputFault step) {
  // Without this, None would match an idle simulated_fault and count as a failure.
  if (step == OutputFault::None) return false;
  if (step == OutputFault::NoUnnamed) return simulated_no_unnamed;
  if (step == OutputFault::Fsync) {
    if (simulated_fsync_error == 0) return false;
    errno = simulated_fsync_error;
    return true;
  }
  if (simulated_fault != step) return false;
  errno = simulated_error;
  return true;
}

// The two host steps that are the same on every system, through file_io.h.

int host_close(int handle) {
  // The real close comes first, so a simulated failure leaves no handle open and its errno is not
  // overwritten.
  int result = file_close(handle);
  return output_fault_at(OutputFault::Close) ? -1 : result;
}

int64_t host_write_copy(int handle, const void* data, std::size_t n) {
  // Half the block is written before the failure: of 65536 bytes, 32768 are attempted.
  if (output_fault_at(OutputFault::Copy)) {
    (void)file_write(handle, data, n / 2);
    return -1;
  }
  return file_write(handle, data, n);
}

}  // namespace romweld
