// The host's part of the output file (output_file.h), one source per system: it looks
// at what stands under the output's name, makes the new file beside it and puts that in
// the output's place. output_file.cpp decides from what it finds which way a save goes.
// The name found and the new file's name are the host part's own, kept from one
// host_find_output to the next.
#pragma once

#include <cstdint>

#include "platform/output_file.h"

namespace romweld {

/// The fault a test asked for (output_simulate_fault) and its errno value.
extern OutputFault simulated_fault;
extern int simulated_error;

/// What stands under the output's name.
struct FoundOutput {
  int in_place;  // no plain file (a device, a pipe, a descriptor of the process): the
                 // output itself, open for writing and cut to length 0; else -1
  int existing;  // a plain file: open for writing, as it was; -1 when there is none
  bool linked;   // the plain file has more than one name
};

/// Looks at the output named name, symbolic links followed, and keeps the name of the
/// file at their end. 0, or -1 (nothing open) when no file can stand under the name or
/// an existing output may not be written.
int host_find_output(const char* name, FoundOutput* found);

/// Makes the new file beside the output found, open for reading and writing, with the
/// mode the output is to have (the existing output's permission bits where the host
/// keeps them and the file system takes them; else the usual mode for a new file). It
/// has a name of its own until host_replace_output, or, when nameless, none from the
/// moment it is open (it is copied from, never renamed). A handle, or -1 when it cannot
/// be made; *refused then tells that the folder refused a new file for lack of
/// permission (else it failed for any other reason).
int host_make_new_file(bool nameless, bool* refused);

/// Creates the output found, which does not exist, for writing; a handle, or -1.
int host_create_output();

/// Puts the new file in the place of the output found, in one step; 0, or -1.
int host_replace_output();

/// Removes the new file, if there is one.
void host_remove_new_file();

/// Closes a handle; 0, or -1 on failure.
int host_close(int handle);

/// Makes the bytes written to the handle durable; 0, or -1.
int host_flush(int handle);

/// Moves the handle's position back to the start of the file; 0, or -1.
int host_rewind(int handle);

/// Cuts or extends the file to length bytes; 0, or -1.
int host_set_length(int handle, int64_t length);

}  // namespace romweld
