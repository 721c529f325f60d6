// Fuzz target: an arbitrary image range written as Intel HEX and as S-records through
// the real stream, then read back (at another place, through a load offset) must give
// the same bytes, file_span and overall_span; the text must keep the record rules.
//
// Input: bytes 0-3 the first address (modulo 0x100000), 4-5 the length - 1 (taken modulo 0x400
// unless bit 0 of byte 6 is set; then bit 3 adds 0x10000), byte 6 bits 1-2 the S-record width,
// bytes 7-10 the address to read back at; the rest is the pattern the range is filled with.
//
// The pattern is also read as a run of digits with non-digits among them (see
// check_digit_run): the digits decoded 32 at a time must give what reading one digit at
// a time gives.
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/hex_codec.h"
#include "formats/intel_hex.h"
#include "formats/srecord.h"
#include "fuzz_support.h"
#include "image/memory_image.h"
#include "kinds/load_dispatch.h"
#include "platform/stream.h"
#include "run/file_list.h"
#include "support/write_in_place.h"

using namespace romweld;
using namespace romweld::fuzz;

namespace {

constexpr uint32_t kHexTop = 0xFFFFF;  // the highest address an Intel HEX file can hold

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string read_whole(const char* name) {
  std::string text;
  std::FILE* f = std::fopen(name, "rb");
  check(f != nullptr, "cannot read back a written file");
  char piece[65536];
  std::size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) text.append(piece, n);
  std::fclose(f);
  return text;
}

unsigned hex_at(const std::string& s, std::size_t at, std::size_t digits) {
  unsigned v = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    char c = s[at + i];
    check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), "written digit is no upper-case hex");
    v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return v;
}

// The lines of a written file; every one must end in CR LF.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    check(end != std::string::npos, "written line without CR LF");
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A data record of n bytes at (low bits of) address must hold 1..32 bytes inside one
// 32-byte block.
void check_record_shape(uint32_t address, unsigned n) {
  check(n >= 1 && n <= 32, "record with more than 32 or no data bytes");
  check(address % 32 + n <= 32, "record crosses a multiple of 32");
}

void check_intel_hex_text(const std::string& text, uint32_t first, uint32_t last) {
  std::vector<std::string> lines = lines_of(text);
  check(!lines.empty() && lines.back() == ":00000001FF", "Intel HEX end record");
  bool segments = last > 0xFFFF;
  check(!segments || lines.front().substr(0, 9) == ":02000002", "first record is a segment record");
  uint32_t upper = 0;
  uint32_t expect_address = first;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    check(l.size() >= 11 && l[0] == ':', "Intel HEX record shape");
    unsigned n = hex_at(l, 1, 2);
    unsigned type = hex_at(l, 7, 2);
    check(l.size() == 11 + 2 * n, "Intel HEX record length");
    unsigned sum = 0;
    for (std::size_t k = 1; k < l.size(); k += 2) sum += hex_at(l, k, 2);
    check(sum % 256 == 0, "Intel HEX checksum");
    if (type == 2) {
      check(segments && n == 2, "segment record where none belongs");
      upper = hex_at(l, 9, 4) >> 12;
      continue;
    }
    check(type == 0, "Intel HEX record type");
    uint32_t address = upper << 16 | hex_at(l, 3, 4);
    check(address == expect_address, "Intel HEX records out of order");
    check_record_shape(address, n);
    expect_address += n;
  }
  check(expect_address == last + 1, "Intel HEX records do not cover the range");
}

void check_srecord_text(const std::string& text, uint32_t first, uint32_t last, unsigned width) {
  static const char* const terminators[4] = {"", "S9030000FC", "S804000000FB", "S70500000000FA"};
  std::vector<std::string> lines = lines_of(text);
  check(!lines.empty() && lines.back() == terminators[width], "S-record terminator");
  uint32_t expect_address = first;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    check(l.size() >= 4 && l[0] == 'S' && l[1] == static_cast<char>('0' + width), "S-record type");
    unsigned count = hex_at(l, 2, 2);
    check(l.size() == 4 + 2 * count, "S-record length");
    unsigned sum = 0;
    for (std::size_t k = 2; k < l.size(); k += 2) sum += hex_at(l, k, 2);
    check(sum % 256 == 0xFF, "S-record checksum");
    uint32_t address = 0;
    for (unsigned k = 0; k <= width; ++k) address = address << 8 | hex_at(l, 4 + 2 * k, 2);
    check(address == expect_address, "S-records out of order");
    check_record_shape(address, count - width - 2);
    expect_address += count - width - 2;
  }
  check(expect_address == last + 1, "S-records do not cover the range");
}

// Loads the written file at target through the load offset; it must give the range.
void read_back(const char* name, FileKind kind, const char* kind_name, uint32_t first,
               uint32_t target, const std::vector<uint8_t>& bytes) {
  test::reset_module_state();
  uint32_t n = static_cast<uint32_t>(bytes.size());
  std::strcpy(list_entry.file_name, name);
  std::strcpy(list_entry.written_name, name);
  list_entry.kind = kind;
  list_entry.kind_given = true;
  list_entry.load_offset = target - first;
  int result = load_file();
  std::string console = take_console();
  char want[200];
  std::snprintf(want, sizeof want, "Load : %s (%s) offset:%X\n%06X-%06X (%u bytes)\n", name,
                kind_name, target - first, target, target + n - 1, n);
  check_text(console, want, "read-back console");
  check(result == 0, "read-back result");
  AddressSpan span = {target, target + n - 1, n};
  check_span(file_span, span, "read-back file_span");
  check(overall_valid, "read-back overall_valid");
  check_span(overall_span, span, "read-back overall_span");
  Writes writes;
  writes.reserve(n);
  for (uint32_t i = 0; i < n; ++i) writes.emplace_back(target + i, bytes[i]);
  check_image(writes);
}

// Writes first..last with the writer to the file; the writer's result.
int write_range(const char* name, int (*writer)(uint32_t, uint32_t), uint32_t first,
                uint32_t last) {
  Stream* s = test::stream_open_write(name);
  check(s != nullptr, "cannot create the output file");
  current_stream = s;
  int result = writer(first, last);
  check(stream_close(s) == 0, "closing the output file");
  current_stream = nullptr;
  return result;
}

// The value of a digit as a reader of one character at a time sees it; -1 for a
// character that is no digit.
int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The pattern's bytes as two digits each, but a byte with its three top bits set puts a
// non-digit (one of 16, by bits 1-4) in place of its high digit (bit 0 clear) or its low
// one: non-digits at any number of places and positions of the 32-digit blocks. The
// first pattern byte moves the blocks against the text by 1 to 32 digits read before.
// read_hex_into_image must store, sum and flag what one digit at a time gives.
void check_digit_run(const uint8_t* pattern, std::size_t size) {
  static const char not_digits[16] = {'a',  'f', 'G', '@', '/',    ':',    ' ',    '\r',
                                      '\n', 'x', 'Z', '`', '\x80', '\xC6', '\xFF', '\0'};
  const uint32_t n = static_cast<uint32_t>(size < 0x400 ? size : 0x400);
  if (n == 0) return;
  const std::size_t skip = 1 + pattern[0] % 32;
  std::string text(skip, '7');
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = pattern[i];
    char pair[2] = {hex_upper_digits[b >> 4], hex_upper_digits[b & 0x0F]};
    if ((b & 0xE0) == 0xE0) pair[b & 1] = not_digits[b >> 1 & 0x0F];
    text.append(pair, 2);
  }
  write_file("DIGITS.HEX", reinterpret_cast<const uint8_t*>(text.data()), text.size());

  test::reset_module_state();
  current_stream = stream_open_read("DIGITS.HEX");
  check(current_stream != nullptr, "cannot read the digit run back");
  for (std::size_t i = 0; i < skip; ++i) stream_getc(current_stream);
  record_sum = 0;
  hex_digit_error = false;
  read_hex_into_image(0, n);
  stream_close(current_stream);
  current_stream = nullptr;

  uint8_t sum = 0;
  bool any_bad = false;
  Writes writes;
  writes.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    int high = digit_value(static_cast<unsigned char>(text[skip + 2 * i]));
    int low = digit_value(static_cast<unsigned char>(text[skip + 2 * i + 1]));
    any_bad = any_bad || high < 0 || low < 0;
    uint8_t value = static_cast<uint8_t>((high < 0 ? 0 : high) << 4 | (low < 0 ? 0 : low));
    sum = static_cast<uint8_t>(sum + value);
    writes.emplace_back(i, value);
  }
  check(hex_digit_error == any_bad, "digit-error flag of a run decoded in blocks");
  check(record_sum == sum, "record sum of a run decoded in blocks");
  check_image(writes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t head[11] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  const uint8_t* pattern = data + (size < sizeof head ? size : sizeof head);
  std::size_t pattern_size = size - (pattern - data);

  // The range may reach past the image, up to the highest address Intel HEX can write:
  // the writers read the bytes there as 0xFF, with the notice.
  const uint32_t capacity = memory_image.capacity;
  const uint32_t first = le32(head) % (kHexTop + 1);
  // Mostly short ranges, which keep the target fast; bit 0 of byte 6 allows up to 128 KiB.
  uint32_t length_bits = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8;
  uint32_t n = 1 + (head[6] & 1 ? length_bits + 0x10000 * (head[6] >> 3 & 1) : length_bits % 0x400);
  if (n > kHexTop + 1 - first) n = kHexTop + 1 - first;
  if (n > capacity) n = capacity;
  const uint32_t last = first + n - 1;
  const unsigned width = head[6] >> 1 & 3;
  const uint32_t target = le32(head + 7) % (capacity - n + 1);

  test::reset_module_state();
  std::vector<uint8_t> bytes(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t v = pattern_size > 0
                    ? static_cast<uint8_t>(pattern[i % pattern_size] ^ (i / pattern_size))
                    : static_cast<uint8_t>(i * 7 + 3);
    if (first + i < capacity) {
      bytes[i] = v;
      memory_image.storage[first + i] = v;
    } else {
      bytes[i] = 0xFF;
    }
  }
  // Reads past the image give one notice per writer, unless the notice still stands
  // from the writer before (no byte inside the image read since).
  const bool outside = last >= capacity;
  std::string notice = outside ? "\nErr:Out of memory.\n\n" : "";

  check(write_range("ROUND.HEX", save_intel_hex, first, last) == 0, "Intel HEX write failed");
  srecord_width = static_cast<SRecordWidth>(width);
  int s_result = write_range("ROUND.MOT", save_srecord, first, last);
  bool too_narrow = (width == 1 && last > 0xFFFF) || (width == 2 && last > 0xFFFFFF);
  unsigned used_width = width != 0 ? width : last <= 0xFFFF ? 1 : last <= 0xFFFFFF ? 2 : 3;
  std::string console = take_console();
  if (too_narrow) {
    char want[64];
    std::snprintf(want, sizeof want, "Err:HEX address area. (%06X)\n", last);
    check_text(console, notice + want, "narrow S-record width report");
    check(s_result == -1, "a width too narrow for the range was written");
    check(read_whole("ROUND.MOT").empty(), "a refused S-record file is not empty");
  } else {
    bool again = outside && first < capacity;
    check_text(console, notice + (again ? notice : ""), "writer console");
    check(s_result == 0, "S-record write failed");
    check(srecord_width == used_width, "S-record width chosen");
  }
  for (uint32_t a = first; a <= last && a < capacity; ++a) memory_image.storage[a] = kBackground;

  check_intel_hex_text(read_whole("ROUND.HEX"), first, last);
  read_back("ROUND.HEX", FileKind::IntelHex, "HEX data", first, target, bytes);
  if (!too_narrow) {
    check_srecord_text(read_whole("ROUND.MOT"), first, last, used_width);
    read_back("ROUND.MOT", FileKind::SRecord, "S record data", first, target, bytes);
  }
  check_digit_run(pattern, pattern_size);
  return 0;
}
