// The host's part of the output file (output_file.h), one source per system: it looks
// at what stands under the output's name, makes the new file beside it and puts that in
// the output's place. output_file.cpp decides from what it finds which way a save goes.
// The name found and the new file's name are the host part's own, kept from one
// host_find_output to the next.
#pragma once

#include <cstdint>

namespace romweld {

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

/// Makes the new file beside the output found, with a name of its own, open for reading
/// and writing (with the existing output's permissions where the host keeps them); a
/// handle, or -1 when no file can be made in that folder.
int host_make_new_file();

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
