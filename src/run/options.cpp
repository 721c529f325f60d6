#include "run/options.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/file_io.h"
#include "run/hex_scan.h"

namespace romweld {

RunOptions run_options = {0x00FF, 0, false, false, false, false};
char list_name[kCommandLineNameSize] = {};
char output_name[kCommandLineNameSize] = {};

namespace {

enum class Switch { SaveSize, Fill, Swap, Sum, Help };

struct SwitchRow {
  const char* name;
  Switch what;
};

const SwitchRow switch_table[] = {
    {"A", Switch::SaveSize}, {"F", Switch::Fill}, {"X", Switch::Swap},
    {"SUM", Switch::Sum},    {"?", Switch::Help}, {"", Switch::Help},
};

}  // namespace

int parse_option(const char* text) {
  for (const SwitchRow* row = switch_table; row->name[0] != 0; ++row) {
    if (!ascii_begins_ignoring_case(text, row->name)) continue;
    uint32_t value = 0;
    switch (row->what) {
      case Switch::SaveSize:
        if (scan_hex(text + 1, &value)) run_options.save_size = value;
        run_options.save_size_given = true;
        break;
      case Switch::Fill:
        if (scan_hex(text + 1, &value)) run_options.fill_byte = static_cast<uint16_t>(value);
        break;
      case Switch::Swap:
        run_options.swap_bytes = true;
        break;
      case Switch::Sum:
        run_options.ignore_sum = true;
        break;
      case Switch::Help:
        run_options.show_help = true;
        break;
    }
    return 0;
  }
  return -1;
}

int read_command_line(int argc, const char* const* argv, int* names) {
  bool bad = false;
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A switch begins with '/'; where whole paths begin with '/' too, one that holds a
    // second '/' is a name (no switch needs one).
    bool path = path_may_begin_with_slash() && std::strchr(arg + 1, '/') != nullptr;
    if (arg[0] == '/' && !path) {
      if (parse_option(arg + 1) != 0) bad = true;
      continue;
    }
    if (count >= 2) {
      bad = true;
      continue;
    }
    std::size_t length = std::strlen(arg);
    if (length >= kCommandLineNameSize) {
      bad = true;  // no name buffer can hold it
      ++count;
      continue;
    }
    std::memcpy(count == 0 ? list_name : output_name, arg, length + 1);
    ++count;
  }
  *names = count;
  return bad ? -1 : 0;
}

void reset_command_line() {
  run_options = RunOptions{0x00FF, 0, false, false, false, false};
  list_name[0] = 0;
  output_name[0] = 0;
}

}  // namespace romweld
