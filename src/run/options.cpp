#include "run/options.h"

#include <cstring>

#include "image/memory_image.h"
#include "platform/ascii.h"
#include "platform/file_io.h"
#include "run/hex_scan.h"

namespace romweld {

RunOptions run_options = {0x00FF, 0, false, false, false, false, 0, false};
char list_name[kCommandLineNameSize] = {};
char output_name[kCommandLineNameSize] = {};

namespace {

enum class Switch { SaveSize, Fill, Swap, Sum, Help, Base };

struct SwitchRow {
  const char* name;
  Switch what;
};

const SwitchRow switch_table[] = {
    {"A", Switch::SaveSize}, {"F", Switch::Fill}, {"X", Switch::Swap}, {"SUM", Switch::Sum},
    {"?", Switch::Help},     {"B", Switch::Base}, {"", Switch::Help},
};

// Reads a base strictly: an optional 0x or 0X, then 1 to 8 hex digits of either case,
// then the end of the text. False for anything else, value unchanged.
bool scan_base(const char* text, uint32_t* value) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  uint32_t v = 0;
  int digits = 0;
  for (; *text != 0; ++text, ++digits) {
    const char c = *text;
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0 || digits == 8) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  if (digits == 0) return false;
  *value = v;
  return true;
}

// The checks that need every switch: the whole image, and the /A range, lie below 4 GiB
// at the base, and /X exchanges even/odd pairs of the bus. True when the options fit.
bool base_fits() {
  if (!run_options.base_given) return true;
  const uint64_t base = run_options.base;
  const uint32_t size = run_options.save_size_given ? run_options.save_size : 0;
  if (base + image_capacity_for(size) > uint64_t{1} << 32) return false;
  if (size != 0 && base + size - 1 > 0xFFFFFFFF) return false;
  if ((base & 1) != 0 && run_options.swap_bytes) return false;
  return true;
}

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
      case Switch::Base:
        if (!scan_base(text + 1, &value)) return -1;
        run_options.base = value;
        run_options.base_given = true;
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
  if (!base_fits()) bad = true;
  return bad ? -1 : 0;
}

void reset_command_line() {
  run_options = RunOptions{0x00FF, 0, false, false, false, false, 0, false};
  list_name[0] = 0;
  output_name[0] = 0;
}

}  // namespace romweld
