#include "run/run.h"

#include "image/memory_image.h"
#include "kinds/save_dispatch.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/exit_codes.h"
#include "run/file_list.h"
#include "run/options.h"
#include "run/texts.h"

namespace romweld {

namespace {

// The first line of every run, at most 79 columns so that it does not wrap in an
// 80-column console. The version is the build's (project() in CMakeLists.txt).
const char kBanner[] =
    "ROMWELD Version " ROMWELD_VERSION " - merges binary, Intel HEX and S-records into one image\n";

}  // namespace

int run_program(int argc, const char* const* argv) {
  // First of all: a standard descriptor closed at start must not be taken by a file.
  process_start();
  choose_console_texts();
  console_puts(kBanner);

  int names = 0;
  if (read_command_line(argc, argv, &names) != 0) {
    console_puts("\n");
    console_puts(console_text(TextId::BadCommandLine));
    console_puts("\n");
    return exit_status(ExitCode::BadCommandLine);
  }
  if (names < 2 || run_options.show_help) {
    print_help();
    return exit_status(ExitCode::HelpShown);
  }

  memory_image.base = run_options.base;
  image_allocate(image_capacity_for(run_options.save_size_given ? run_options.save_size : 0));
  console_printf("  Memory size : %ldk\n", static_cast<long>(memory_image.capacity >> 10));
  image_fill(static_cast<uint16_t>(run_options.fill_byte & 0xFF));

  // A list that cannot be opened ends the run as a failed load does: saving an image
  // without its inputs would report a blank image as success.
  if (process_file_list() != 0) return exit_status(ExitCode::LoadFailed);

  if (run_options.swap_bytes) image_swap_pairs();

  if (save_image() != 0) return exit_status(ExitCode::SaveFailed);
  return exit_status(ExitCode::Written);
}

}  // namespace romweld
