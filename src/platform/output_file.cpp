// The way a save goes, the same on every host: the image is written to a new file that
// then replaces the output, or is copied into an output with more than one name, or
// goes into the output itself when the folder refuses a new file for lack of permission.
// output_file_host.h is what each host does for it.
#include "platform/output_file.h"

#include <cstddef>
#include <cstring>

#include "platform/file_io.h"
#include "platform/output_file_host.h"

namespace romweld {

OutputFault simulated_fault = OutputFault::None;
int simulated_error = 0;

namespace {

enum class Way : uint8_t {
  None,      // no output open
  Replace,   // the new file takes the output's place
  CopyInto,  // the new file is copied into the output (it has more than one name)
  InPlace,   // the output itself is written
};

Way way = Way::None;
int handle = -1;         // what the image is written to
int output_handle = -1;  // CopyInto: the output itself, open for writing

int close_handle(int fd) {
  int result = host_close(fd);
  if (simulated_fault == OutputFault::Close) result = -1;
  return result;
}

int start_in_place(int fd) {
  if (fd < 0) return -1;
  way = Way::InPlace;
  handle = fd;
  return fd;
}

// Copies the whole image from the new file into the output, over its old bytes, and
// cuts the output to the image's length.
int copy_into_output() {
  if (host_rewind(handle) != 0 || host_rewind(output_handle) != 0) return -1;
  static unsigned char block[0x10000];
  int64_t total = 0;
  for (;;) {
    int64_t got = file_read(handle, block, sizeof block);
    if (got < 0) return -1;
    if (got == 0) break;
    std::size_t n = static_cast<std::size_t>(got);
    if (simulated_fault == OutputFault::Copy) {
      file_write(output_handle, block, n / 2);
      return -1;
    }
    if (file_write(output_handle, block, n) != got) return -1;
    total += got;
  }
  if (host_set_length(output_handle, total) != 0) return -1;
  return host_flush(output_handle);
}

void forget_output() {
  way = Way::None;
  handle = -1;
  output_handle = -1;
}

}  // namespace

int output_open(const char* name) {
  output_discard();
  std::size_t length = std::strlen(name);
  if (length == 0 || path_separator(name[length - 1])) return -1;

  FoundOutput found;
  if (host_find_output(name, &found) != 0) return -1;
  if (found.in_place >= 0) return start_in_place(found.in_place);

  // The image is copied from the new file into an output with more than one name: the
  // new file needs no name, and so none can stay behind.
  bool copy_into = found.existing >= 0 && found.linked;
  bool refused = false;
  int fd = host_make_new_file(copy_into, &refused);
  if (fd < 0 && !refused) {
    if (found.existing >= 0) host_close(found.existing);
    return -1;
  }
  if (fd < 0) {
    // The folder takes no new file from this user: write the output itself.
    if (found.existing < 0) return start_in_place(host_create_output());
    if (host_set_length(found.existing, 0) != 0) {
      host_close(found.existing);
      return -1;
    }
    return start_in_place(found.existing);
  }
  handle = fd;
  if (copy_into) {
    way = Way::CopyInto;
    output_handle = found.existing;
  } else {
    if (found.existing >= 0) host_close(found.existing);
    way = Way::Replace;
  }
  return fd;
}

int output_commit() {
  int result = 0;
  switch (way) {
    case Way::None:
      return -1;
    case Way::InPlace:
      result = close_handle(handle);
      break;
    case Way::Replace:
      if (host_flush(handle) != 0) result = -1;
      if (close_handle(handle) != 0) result = -1;
      if (result != 0) break;
      if (simulated_fault == OutputFault::Replace || host_replace_output() != 0) result = -1;
      break;
    case Way::CopyInto:
      result = copy_into_output();
      if (close_handle(output_handle) != 0) result = -1;
      host_close(handle);
      break;
  }
  host_remove_new_file();
  forget_output();
  return result;
}

void output_discard() {
  if (handle >= 0) host_close(handle);
  if (output_handle >= 0) host_close(output_handle);
  host_remove_new_file();
  forget_output();
}

void output_simulate_fault(OutputFault fault, int error) {
  simulated_fault = fault;
  simulated_error = error;
}

}  // namespace romweld
