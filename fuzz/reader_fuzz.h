// The body of the two reader targets: the input is the whole of one data file, loaded
// through load_file as the file list would hand it over, at offset 0 and at a second
// load offset that the input's last byte picks, and compared with the reference reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "formats/hex_codec.h"
#include "fuzz_support.h"
#include "image/memory_image.h"
#include "kinds/load_dispatch.h"
#include "platform/stream.h"
#include "run/file_list.h"
#include "run/options.h"

namespace romweld::fuzz {

constexpr uint32_t kSmallestCapacity = 0x10000;

// The second load offsets: small ones, ones at the edges of the images the targets use,
// and ones that make record addresses wrap past FFFFFFFF.
constexpr uint32_t kLoadOffsets[16] = {
    0x00000001, 0x00000010, 0x00001234, 0x0000FFFF, 0x00010000, 0x000EFFF0, 0x000FFFFF, 0x00100000,
    0x7FFFFFFF, 0x80000000, 0xFFF00000, 0xFFFF0000, 0xFFFFFF00, 0xFFFFFFF0, 0xFFFFFFFE, 0xFFFFFFFF,
};

using ExpectFn = Expected (*)(const uint8_t*, std::size_t, uint32_t, bool, uint32_t);

inline void load_and_compare(const uint8_t* input, std::size_t input_size, const char* name,
                             FileKind kind, const char* kind_name, ExpectFn expect) {
  // An input whose first byte has bits 7 and 0 set is put behind nearly 64 KiB of line
  // ends, so that its records meet the stream's refill at the end of the first buffer.
  std::vector<uint8_t> file;
  if (input_size > 0 && (input[0] & 0x81) == 0x81) {
    file.assign(kStreamBufferSize - 1 - (input[0] >> 1 & 0x3F), '\n');
  }
  file.insert(file.end(), input, input + input_size);
  const uint8_t* data = file.data();
  const std::size_t size = file.size();
  write_file(name, data, size);
  // Once as it stands, once with /SUM in the smallest image the program takes (the rest
  // of the storage stays, so a store past that capacity shows in check_image); each at
  // offset 0 and at the second offset.
  const uint32_t full = memory_image.capacity;
  const uint32_t second = size > 0 ? kLoadOffsets[data[size - 1] & 0x0F] : kLoadOffsets[0];
  for (int run = 0; run < 4; ++run) {
    const bool ignore_sum = (run & 1) != 0;
    const uint32_t offset = run < 2 ? 0 : second;
    test::reset_module_state();
    run_options.ignore_sum = ignore_sum;
    memory_image.capacity = ignore_sum ? kSmallestCapacity : full;
    std::strcpy(list_entry.file_name, name);
    std::strcpy(list_entry.written_name, name);
    list_entry.kind = kind;
    list_entry.kind_given = true;
    list_entry.load_offset = offset;
    take_console();
    int result = load_file();
    std::string console = take_console();

    Expected want = expect(data, size, offset, ignore_sum, memory_image.capacity);
    memory_image.capacity = full;
    char load_line[80];
    std::snprintf(load_line, sizeof load_line, "Load : %s (%s) offset:%lX\n", name, kind_name,
                  static_cast<unsigned long>(offset));
    check(result == (want.loaded ? 0 : -1), "load result");
    std::map<uint32_t, uint8_t> loaded;
    const std::string warning = want.loaded ? overwrite_line(want.writes, &loaded) : "";
    check_text(console, load_line + want.console + warning, "console");
    check_span(file_span, want.span, "file_span");
    check(overall_valid == want.loaded, "overall_valid");
    if (want.loaded) check_span(overall_span, want.span, "overall_span");
    check(current_stream == nullptr, "the data stream was left open");
    check_image(want.writes);
  }
}

}  // namespace romweld::fuzz
