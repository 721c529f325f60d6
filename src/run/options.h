// The command line: switches and the two names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_io.h"

namespace romweld {

struct RunOptions {
  uint16_t fill_byte;    // /F: the image is filled with its low 8 bits
  uint32_t save_size;    // /A: bytes to save from address 0
  bool save_size_given;  // /A was given, with or without a usable value
  bool show_help;        // /?
  bool swap_bytes;       // /X: exchange even/odd byte pairs before the save
  bool ignore_sum;       // /SUM: a checksum error is reported but does not stop a load
  uint32_t base;         // /B: the absolute address of the image's first byte
  bool base_given;       // /B was given with a value; every address is then absolute
};

// A name in the file list: 259 characters and a zero byte. The command line's two names
// may be longer where the host's paths are (kCommandLineNameSize, platform/file_io.h).
constexpr std::size_t kNameSize = 260;

extern RunOptions run_options;
extern char list_name[kCommandLineNameSize];
extern char output_name[kCommandLineNameSize];

/// Applies one switch, given without its leading "/"; 0, or -1 when no switch matches.
int parse_option(const char* text);
/// Reads the arguments after the program's name; 0, or -1 when the command line is bad,
/// also when the base, the image and the /A size do not fit together below 4 GiB or an
/// odd base comes with /X. Also returns the number of names given through names.
int read_command_line(int argc, const char* const* argv, int* names);
/// Puts the options and names back to their state at start.
void reset_command_line();

}  // namespace romweld
