#include "platform/output_fault.h"

#include <cerrno>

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

}  // namespace romweld
