// The readers take a record whose whole text is in the stream's buffer in one pass, and
// the writers write a record in one pass where the buffer has room for it; a record that
// meets the end of the buffer goes one digit at a time. Wherever the records of a file
// fall against the end of the buffer, a load must give the same result, reports, spans
// and image, and a save the same text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/hex_codec.h"
#include "formats/intel_hex.h"
#include "formats/srecord.h"
#include "image/address_span.h"
#include "image/memory_image.h"
#include "platform/file_io.h"
#include "platform/stream.h"
#include "run/file_list.h"
#include "run/options.h"
#include "support/test_support.h"
#include "support/write_in_place.h"

namespace romweld {
namespace {

// The data bytes of the fixtures: the byte at record address a is a * 7 + 3.
uint8_t pattern(uint32_t record_address) {
  return static_cast<uint8_t>(record_address * 7 + 3);
}

struct LoadCase {
  const char* name;
  bool srecord;
  std::string text;
  int64_t load_offset;  // below 0: counted down from the image's capacity
  bool ignore_sum;
  int result;
  std::string console;  // "%06X" stands for the address 0x10 below the image's capacity
  AddressSpan span;     // of a load that succeeds
};

struct LoadOutcome {
  int result;
  std::string console;
  AddressSpan span;
};

class RecordBuffer : public test::FreshImage<0xFF> {
 protected:
  // Loads the text behind `filler` line feeds, which the seek step passes over.
  LoadOutcome load(const LoadCase& c, std::size_t filler) {
    test::reset_module_state();
    test::use_image(0xFF);
    std::string name = dir_.file(c.srecord ? "in.mot" : "in.hex");
    test::write_file(name, std::string(filler, '\n') + c.text);
    run_options.ignore_sum = c.ignore_sum;
    list_entry.load_offset = offset_of(c);
    current_stream = stream_open_read(name.c_str());
    EXPECT_NE(current_stream, nullptr);
    LoadOutcome out{};
    if (current_stream == nullptr) return out;
    out.console =
        test::capture_stdout([&] { out.result = c.srecord ? load_srecord() : load_intel_hex(); });
    out.span = file_span;
    stream_close(current_stream);
    current_stream = nullptr;
    return out;
  }

  // The outcome of a load, and the image it left, against those of another.
  static void expect_alike(const LoadOutcome& got, const LoadOutcome& want,
                           const std::vector<unsigned char>& image) {
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.console, want.console);
    EXPECT_EQ(got.span, want.span);
    EXPECT_EQ(std::memcmp(memory_image.storage, image.data(), image.size()), 0);
  }

  // A value below 0 counts down from the image's capacity.
  static uint32_t from_capacity(int64_t value) {
    return static_cast<uint32_t>(value < 0 ? memory_image.capacity + value : value);
  }

  static uint32_t offset_of(const LoadCase& c) { return from_capacity(c.load_offset); }

  static std::string expected_console(const LoadCase& c) {
    std::string text = c.console;
    std::size_t at = text.find("%06X");
    if (at != std::string::npos) {
      char address[16];
      std::snprintf(address, sizeof address, "%06X", memory_image.capacity - 0x10);
      text.replace(at, 4, address);
    }
    return text;
  }

  // Writes `filler` characters, then runs the save; the text after the filler.
  std::string save(bool srecord, SRecordWidth width, uint32_t first, uint32_t last,
                   std::size_t filler, int* result, std::string* console) {
    test::reset_module_state();
    // Every other stream is held, so that the save's is the last one free: a record
    // written past the end of its buffer meets the sanitizer's guard after the streams,
    // not the next stream.
    std::string name = dir_.file("out.dat");
    int held_handle = test::file_open_write(dir_.file("held.dat").c_str());
    EXPECT_GE(held_handle, 0);
    std::vector<Stream*> held;
    while (Stream* s = stream_attach_write(held_handle)) held.push_back(s);
    EXPECT_FALSE(held.empty());
    if (!held.empty()) {
      stream_detach(held.back());
      held.pop_back();
    }
    current_stream = test::stream_open_write(name.c_str());
    for (Stream* s : held) EXPECT_EQ(stream_detach(s), 0);
    file_close(held_handle);
    EXPECT_NE(current_stream, nullptr);
    if (current_stream == nullptr) return {};
    for (std::size_t i = 0; i < filler; ++i) stream_putc(current_stream, 'x');
    srecord_width = width;
    *console = test::capture_stdout(
        [&] { *result = srecord ? save_srecord(first, last) : save_intel_hex(first, last); });
    EXPECT_EQ(stream_close(current_stream), 0);
    current_stream = nullptr;
    std::string text = test::read_file(name);
    EXPECT_GE(text.size(), filler);
    return text.size() < filler ? std::string() : text.substr(filler);
  }

  test::TempDir dir_;
};

// The three 32-byte data records at 0100, 0120 and 0140 of most cases.
const std::string kThree =
    ":20010000030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED5DCEF\r\n"
    ":20012000E3EAF1F8FF060D141B222930373E454C535A61686F767D848B9299A0A7AEB5BCCF\r\n"
    ":20014000C3CAD1D8DFE6EDF4FB020910171E252C333A41484F565D646B727980878E959CAF\r\n";

TEST_F(RecordBuffer, ARecordLoadsAlikeWhereverItMeetsTheEndOfTheBuffer) {
  const LoadCase cases[] = {
      {"three data records",
       false,
       kThree + ":00000001FF\r\n",
       0,
       false,
       0,
       "",
       {0x100, 0x15F, 96}},
      {"a segment record, then data across a 64 KiB edge of the image, LF line ends",
       false,
       ":020000021000EC\n:10FFF800CBD2D9E0E7EEF5FC030A11181F262D3401\n",
       0,
       false,
       0,
       "",
       {0x1FFF8, 0x20007, 16}},
      {"a lower-case digit in the data",
       false,
       ":20020000030A11181F262D343B424950575E656C737a81888F969DA4ABB2B9C0C7CED5DCEE\r\n",
       0,
       false,
       -1,
       "Err:Hex data err. (000220)\n",
       {}},
      {"a wrong checksum",
       false,
       ":20030000030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED5DCEE\r\n",
       0,
       false,
       -1,
       "Err:Sum check err. (000320)\n",
       {}},
      {"two wrong checksums under /SUM",
       false,
       ":20030000030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED5DCEE\r\n"
       ":20032000E3EAF1F8FF060D141B222930373E454C535A61686F767D848B9299A0A7AEB5BCD2\r\n"
       ":20034000C3CAD1D8DFE6EDF4FB020910171E252C333A41484F565D646B727980878E959CAD\r\n",
       0,
       true,
       0,
       "Err:Sum check err. (000320)\n",
       {0x300, 0x35F, 96}},
      // The checksum C0 read as C and a non-digit still sums right: the digit fails.
      {"a non-digit in the checksum",
       false,
       ":20040000030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED508CG\r\n" + kThree,
       0,
       false,
       -1,
       "Err:Hex data err. (000420)\n",
       {}},
      {"a non-digit in the count of the second record",
       false,
       kThree.substr(0, 77) +
           ":2g012000E3EAF1F8FF060D141B222930373E454C535A61686F767D848B9299A0A7AEB5BCCF\r\n",
       0,
       false,
       -1,
       "Err:Hex data err. (000120)\n",
       {}},
      {"a record that runs past the end of the image",
       false,
       kThree.substr(0, 77),
       -0x110,
       false,
       -1,
       "Err:Buffer area over. (%06X)\n",
       {}},
      // The first record sets the span at 0; the second, from 0xFFFFFFF0 on, wraps to 0
      // and passes the test of the span: its bytes below 2^32 are refused, once noticed.
      {"a record that wraps past the top of the addresses",
       false,
       ":010010005A95\r\n"
       ":20000000030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED5DCF0\r\n",
       0xFFFFFFF0,
       false,
       0,
       "\nErr:Out of memory.\n\n",
       {0, 0xF, 33}},
      {"an empty data record and a start record between data",
       false,
       ":00050000FB\r\n:0400000300001234B3\r\n:10051000737A81888F969DA4ABB2B9C0C7CED5DC63\r\n",
       0,
       false,
       0,
       "",
       {0x510, 0x51F, 16}},
      {"S1, S2 and S3 data records with a header and a terminator",
       true,
       "S005004844521C\r\n"
       "S1230400030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED5DCE8\r\n"
       "S224000420E3EAF1F8FF060D141B222930373E454C535A61686F767D848B9299A0A7AEB5BCC7\r\n"
       "S32500000440C3CAD1D8DFE6EDF4FB020910171E252C333A41484F565D646B727980878E959CA6\r\n"
       "S9030000FC\r\n",
       0,
       false,
       0,
       "",
       {0x400, 0x45F, 96}},
      {"an S1 record whose count carries no data",
       true,
       "S1030600F6\nS10B0610737A81888F969DA482\n",
       0,
       false,
       0,
       "",
       {0x610, 0x617, 8}},
      {"a lower-case digit in an S2 address",
       true,
       "S10B0610737A81888F969DA482\r\n"
       "S22401a420E3EAF1F8FF060D141B222930373E454C535A61686F767D848B9299A0A7AEB5BCC6\r\n",
       0,
       false,
       -1,
       "Err:Hex data err. (000618)\n",
       {}},
      {"a wrong S3 checksum",
       true,
       "S32500000700030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED5DCE5\r\n",
       0,
       false,
       -1,
       "Err:Sum check err. (000720)\n",
       {}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Wholly inside the buffer: the expected outcome.
    LoadOutcome want = load(c, 0);
    EXPECT_EQ(want.result, c.result);
    EXPECT_EQ(want.console, expected_console(c));
    if (c.result == 0) {
      EXPECT_EQ(want.span, c.span);
      const uint32_t offset = offset_of(c);
      for (uint32_t a = c.span.first; a <= c.span.last; ++a) {
        ASSERT_EQ(memory_image.storage[a], pattern(a - offset)) << "image address " << a;
      }
    }
    std::vector<unsigned char> image(memory_image.storage,
                                     memory_image.storage + memory_image.capacity);
    // Every place of the text against the end of the buffer: each record once cut at
    // every character, its mark and its line end included.
    for (std::size_t filler = kStreamBufferSize - c.text.size() - 1; filler <= kStreamBufferSize;
         ++filler) {
      SCOPED_TRACE(filler);
      expect_alike(load(c, filler), want, image);
      ASSERT_FALSE(HasFailure());
    }
  }
}

// The text of one record: the mark (and the S-record type digit), the bytes, and the
// checksum that brings them to whole_sum, moved by sum_error.
std::string record_text(const std::string& mark, const std::vector<uint8_t>& bytes,
                        uint8_t whole_sum, uint8_t sum_error = 0) {
  std::string text = mark;
  uint8_t sum = 0;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    text += digits;
    sum = static_cast<uint8_t>(sum + b);
  }
  std::snprintf(digits, sizeof digits, "%02X",
                static_cast<uint8_t>(whole_sum - sum + sum_error) & 0xFF);
  return text + digits;
}

// What can stand in place of one record of a run of records of one length.
enum class Odd {
  None,
  WrongSum,
  LowerCaseDigit,
  LikeADigit,    // a character whose low four bits are those of the digit it replaces
  OtherLength,   // a data record of another length
  OtherType,     // a record as long of another type: a start record, a header record
  OtherSRecord,  // S-records: a data record of another address width
  BlankLine,     // an empty line before the record
  AddressDown,   // the record lies below the ones before it
  PastTheImage,  // the record runs past the end of the image
  NewBase,       // Intel HEX: a linear address record before it
};

TEST_F(RecordBuffer, ARunOfWholeRecordsLoadsAsTheRecordsOneByOne) {
  // Each text twice: its records one after another, and with a space before every mark,
  // which the seek step passes over but which keeps every record out of a run. Both
  // must load alike, whatever stands in place of one record of the run.
  struct Form {
    const char* name;
    bool srecord;
    int address_bytes;
  };
  const Form forms[] = {{"Intel HEX", false, 2}, {"S1", true, 2}, {"S2", true, 3}, {"S3", true, 4}};
  const Odd odds[] = {Odd::None,        Odd::WrongSum,     Odd::LowerCaseDigit, Odd::LikeADigit,
                      Odd::OtherLength, Odd::OtherType,    Odd::OtherSRecord,   Odd::BlankLine,
                      Odd::AddressDown, Odd::PastTheImage, Odd::NewBase};
  constexpr int kRecords = 12;
  // objcopy's and srec_cat's lengths, and one that has no loop of its own.
  for (const std::size_t length : {std::size_t{32}, std::size_t{16}, std::size_t{7}})
    for (const Form& form : forms) {
      for (const char* line_end : {"\n", "\r\n"}) {
        for (Odd odd : odds) {
          if (!form.srecord && odd == Odd::OtherSRecord) continue;
          if (form.srecord && odd == Odd::NewBase) continue;
          for (int at : {1, 6, kRecords - 1}) {
            for (bool ignore_sum : {false, true}) {
              if (ignore_sum && odd != Odd::WrongSum) continue;
              SCOPED_TRACE(std::to_string(length) + "-byte " + form.name +
                           (line_end[0] == '\r' ? " CR LF" : " LF") + ", odd " +
                           std::to_string(static_cast<int>(odd)) + " at " + std::to_string(at) +
                           (ignore_sum ? " /SUM" : ""));
              const uint32_t start = 0x1000;
              std::string runs[2];
              for (int spaced = 0; spaced < 2; ++spaced) {
                std::string& text = runs[spaced];
                const std::string before_mark = spaced ? " " : "";
                for (int k = 0; k < kRecords; ++k) {
                  uint32_t address = start + static_cast<uint32_t>(length * k);
                  std::size_t count = length;
                  int address_bytes = form.address_bytes;
                  uint8_t sum_error = 0;
                  const bool here = k == at;
                  if (here && odd == Odd::AddressDown) address = start - 0x400;
                  if (here && odd == Odd::PastTheImage) address = memory_image.capacity - 4;
                  if (here && odd == Odd::OtherLength) count = length == 16 ? 32 : 16;
                  if (here && odd == Odd::WrongSum) sum_error = 1;
                  if (here && odd == Odd::OtherSRecord) address_bytes = address_bytes == 4 ? 3 : 4;
                  if (here && odd == Odd::BlankLine) text += line_end;
                  std::vector<uint8_t> data;
                  for (std::size_t i = 0; i < count; ++i) data.push_back(pattern(address + i));
                  std::string line;
                  if (!form.srecord) {
                    if (here && odd == Odd::NewBase) {
                      text += before_mark + record_text(":", {2, 0, 0, 4, 0, 0}, 0) + line_end;
                    }
                    if (here && odd == Odd::OtherType) {
                      // A record as long, but a start record.
                      std::vector<uint8_t> start_record = {static_cast<uint8_t>(length), 0, 0, 3};
                      start_record.resize(4 + length, 0x12);
                      text += before_mark + record_text(":", start_record, 0) + line_end;
                    }
                    std::vector<uint8_t> bytes = {static_cast<uint8_t>(count),
                                                  static_cast<uint8_t>(address >> 8),
                                                  static_cast<uint8_t>(address), 0};
                    for (uint8_t b : data) bytes.push_back(b);
                    line = record_text(":", bytes, 0, sum_error);
                  } else {
                    if (here && odd == Odd::OtherType) {
                      // A header record as long as the data records, which is passed over.
                      const std::size_t header_count = address_bytes + 1 + length;
                      std::vector<uint8_t> header = {static_cast<uint8_t>(header_count)};
                      header.resize(header_count, 0x21);
                      text += before_mark + record_text("S0", header, 0xFF) + line_end;
                    }
                    std::vector<uint8_t> bytes = {
                        static_cast<uint8_t>(count + static_cast<std::size_t>(address_bytes) + 1)};
                    for (int i = address_bytes; i-- > 0;) {
                      bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
                    }
                    for (uint8_t b : data) bytes.push_back(b);
                    std::string mark = "S";
                    mark += static_cast<char>('0' + address_bytes - 1);
                    line = record_text(mark, bytes, 0xFF, sum_error);
                  }
                  if (here && odd == Odd::LikeADigit) {
                    const std::size_t digit = line.find_first_of("0123456789", line.size() / 2);
                    line[digit] = static_cast<char>(line[digit] + 0x40);  // 'p' .. 'y'
                  }
                  if (here && odd == Odd::LowerCaseDigit) {
                    const std::size_t digit = line.find_first_of("ABCDEF", line.size() / 2);
                    line[digit] = static_cast<char>(line[digit] - 'A' + 'a');
                  }
                  text += before_mark + line + line_end;
                }
                text += before_mark + (form.srecord ? "S9030000FC" : ":00000001FF") + line_end;
              }
              LoadCase run_case{"", form.srecord, runs[0], 0, ignore_sum, 0, "", {}};
              LoadCase spaced_case = run_case;
              spaced_case.text = runs[1];
              LoadOutcome want = load(spaced_case, 0);
              std::vector<unsigned char> image(memory_image.storage,
                                               memory_image.storage + memory_image.capacity);
              LoadOutcome got = load(run_case, 0);
              expect_alike(got, want, image);
              ASSERT_FALSE(HasFailure());
              // Not a comparison of two failures alone: the plain run loads every record.
              if (odd == Odd::None || odd == Odd::BlankLine) {
                EXPECT_EQ(got.result, 0);
                EXPECT_EQ(got.span.bytes, length * kRecords);
                for (uint32_t a = start; a < start + length * kRecords; ++a) {
                  ASSERT_EQ(memory_image.storage[a], pattern(a)) << "image address " << a;
                }
              }
            }
          }
        }
      }
    }
}

TEST_F(RecordBuffer, WholeRecordsHoldEveryByteAsItsTwoDigits) {
  // Every byte value at every place of a record's data, against records put together
  // here from their bytes.
  for (uint32_t a = 0; a < memory_image.capacity; ++a) {
    memory_image.storage[a] = static_cast<uint8_t>(a * 167 + (a / 32) * 13);
  }
  constexpr uint32_t kFirst = 0x2000;
  constexpr uint32_t kRecords = 4 * 256;  // within the first 64 KiB
  for (SRecordWidth width = 0; width <= 3; ++width) {
    const bool srecord = width != 0;
    SCOPED_TRACE(srecord ? "S" + std::to_string(width) : std::string("Intel HEX"));
    const int address_bytes = srecord ? width + 1 : 2;
    std::string want;
    for (uint32_t k = 0; k < kRecords; ++k) {
      const uint32_t address = kFirst + 32 * k;
      std::vector<uint8_t> bytes;
      if (srecord) {
        bytes.push_back(static_cast<uint8_t>(address_bytes + 33));
        for (int i = address_bytes; i-- > 0;) {
          bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
        }
      } else {
        bytes = {32, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0};
      }
      for (uint32_t i = 0; i < 32; ++i) bytes.push_back(memory_image.storage[address + i]);
      std::string mark = srecord ? "S" : ":";
      if (srecord) mark += static_cast<char>('0' + width);
      want += record_text(mark, bytes, srecord ? 0xFF : 0) + "\r\n";
    }
    const char* const ends[] = {":00000001FF\r\n", "S9030000FC\r\n", "S804000000FB\r\n",
                                "S70500000000FA\r\n"};
    want += ends[width];
    int result = -1;
    std::string console;
    const std::string got =
        save(srecord, width, kFirst, kFirst + 32 * kRecords - 1, 0, &result, &console);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(console, "");
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t at = 0; at < want.size(); at += 4096) {
      ASSERT_EQ(got.substr(at, 4096), want.substr(at, 4096)) << "from character " << at;
    }
  }
}

struct SaveCase {
  const char* name;
  bool srecord;
  SRecordWidth width;
  bool from_capacity;  // first and last are counted from the image's capacity
  int64_t first;
  int64_t last;
  const char* begins;
  const char* holds;  // a line end, then the records there
  const char* ends;
  const char* console;
};

TEST_F(RecordBuffer, ARecordIsWrittenAlikeWhereverItMeetsTheEndOfTheBuffer) {
  for (uint32_t a = 0; a < memory_image.capacity; ++a) memory_image.storage[a] = pattern(a);
  const SaveCase cases[] = {
      {"Intel HEX across the 64 KiB edge", false, 0, false, 0xFFE0, 0x1001F,
       ":020000020000FC\r\n:20FFE00023", "\r\n:020000021000EC\r\n:2000000003", ":00000001FF\r\n",
       ""},
      {"Intel HEX that starts and ends inside 32-byte blocks", false, 0, false, 0x105, 0x168,
       ":1B01050026", "\r\n:20012000E3", ":00000001FF\r\n", ""},
      // The image's last byte, then bytes beyond it as 0xFF, noticed once.
      {"Intel HEX past the last image byte", false, 0, true, -0x20, 0x1F, ":02000002",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", ":00000001FF\r\n", "\nErr:Out of memory.\n\n"},
      {"S1 records", true, 1, false, 0x105, 0x168, "S11E010526", "\r\nS1230120E3", "S9030000FC\r\n",
       ""},
      {"S2 records across the 64 KiB edge", true, 2, false, 0xFFF0, 0x1000F, "S21400FFF093",
       "\r\nS214010000", "S804000000FB\r\n", ""},
      {"S2 records that start and end inside 32-byte blocks", true, 2, false, 0x105, 0x168,
       "S21F00010526", "\r\nS224000120E3", "S804000000FB\r\n", ""},
      {"S3 records that start and end inside 32-byte blocks", true, 3, false, 0x105, 0x168,
       "S3200000010526", "\r\nS32500000120E3", "S70500000000FA\r\n", ""},
      {"S3 records across the 64 KiB edge", true, 3, false, 0xFFF0, 0x1000F, "S3150000FFF093",
       "\r\nS31500010000", "S70500000000FA\r\n", ""},
      {"S3 records at the top of the addresses", true, 3, false, 0xFFFFFFC0, 0xFFFFFFFF,
       "S325FFFFFFC0FFFF", "\r\nS325FFFFFFE0FFFF", "S70500000000FA\r\n",
       "\nErr:Out of memory.\n\n"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t base = c.from_capacity ? memory_image.capacity : 0;
    const uint32_t first = static_cast<uint32_t>(base + c.first);
    const uint32_t last = static_cast<uint32_t>(base + c.last);
    int want_result = 0;
    std::string want_console;
    std::string want = save(c.srecord, c.width, first, last, 0, &want_result, &want_console);
    EXPECT_EQ(want_result, 0);
    EXPECT_EQ(want_console, c.console);
    EXPECT_EQ(want.rfind(c.begins, 0), 0u) << want.substr(0, 80);
    EXPECT_NE(want.find(c.holds), std::string::npos);
    ASSERT_GE(want.size(), std::strlen(c.ends));
    EXPECT_EQ(want.substr(want.size() - std::strlen(c.ends)), c.ends);
    for (std::size_t filler = kStreamBufferSize - 100; filler <= kStreamBufferSize + 1; ++filler) {
      SCOPED_TRACE(filler);
      int result = -1;
      std::string console;
      EXPECT_EQ(save(c.srecord, c.width, first, last, filler, &result, &console), want);
      EXPECT_EQ(result, want_result);
      EXPECT_EQ(console, want_console);
    }
  }
}

}  // namespace
}  // namespace romweld
