/*
 * Assigns the start values straight to the program's globals, so that one process can run many
 * cases in a row without one seeing what another left.
 */
#include "support/module_state.h"

#include <cstring>

#include "formats/hex_codec.h"
#include "formats/srecord.h"
#include "image/address_span.h"
#include "image/memory_image.h"
#include "kinds/file_search.h"
#include "platform/memory.h"
#include "platform/stream.h"
#include "run/file_list.h"
#include "run/options.h"
#include "run/texts.h"

namespace romweld::test {

void reset_module_state() {
  stream_close_all();
  forget_folders();
  reset_command_line();
  list_entry = {};
  file_span = AddressSpan{0, 0, 0};
  overall_span = AddressSpan{0, 0, 0};
  overall_valid = false;
  current_stream = nullptr;
  record_sum = 0;
  hex_digit_error = false;
  srecord_width = 0;
  memory_image.out_of_memory_reported = false;
  memory_image.base = 0;
  image_overwrites = Overwrites{false, 0, 0};
  if (memory_image.loaded != nullptr) {
    // One bit stands for each image byte: a capacity of 65536 clears 8192 bytes. A null map is
    // skipped.
    std::memset(memory_image.loaded, 0, memory_image.capacity / 8);  // nothing loaded
  }
  memory_simulate_off();
  set_console_utf8(false);
  set_console_english(false);
}

}  // namespace romweld::test
