/*
 * Gives a fuzz target a temporary working folder, standard output captured in memory, and checks
 * that abort on a difference. start has to run first: it makes the folder, opens the capture and
 * brings the image and its expected copy to kBackground. After a load, take_console hands over the
 * printed text, and check_image compares the image and then restores the background.
 * expect_intel_hex and expect_srecord predict a load's outcome, each stepping a small state
 * machine over a Model that collects console text, writes and span.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "image/memory_image.h"

namespace romweld::fuzz {

namespace {

char* console_buffer = nullptr;
std::size_t console_size = 0;
std::vector<uint8_t> expected_image;
std::string work_folder;

void remove_work_folder() {
  // Both the atexit handler and the cleaner process may get here, so an error over a folder that
  // is already gone is dropped.
  std::error_code ignored;
  std::filesystem::remove_all(work_folder, ignored);
}

// A process of its own waits for this one to end, however it ends (an abort on a
// finding, a sanitizer's report, libFuzzer's timeout, SIGKILL), and then removes the
// working folder: the end of the pipe it reads closes with this process.
void remove_work_folder_at_the_end() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    std::perror("fuzz: pipe");
    std::abort();
  }
  pid_t cleaner = ::fork();
  if (cleaner < 0) {
    std::perror("fuzz: fork");
    std::abort();
  }
  // The child has to close its copy of the write end, or its own read would never see the end of
  // the pipe.
  if (cleaner == 0) {
    ::close(ends[1]);
    // Out of the way of the terminal's signals, which end the fuzzer alone.
    ::setsid();
    char byte;
    while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
    }
    remove_work_folder();
    ::_exit(0);
  }
  ::close(ends[0]);  // the write end stays open until this process ends
}

void open_console() {
  stdout = open_memstream(&console_buffer, &console_size);
  if (stdout == nullptr) {
    std::fputs("fuzz: cannot capture standard output\n", stderr);
    std::abort();
  }
}

}  // namespace

void start() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = std::string(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp") +
                       "/romweld-fuzz-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) {
    std::perror("fuzz: working folder");
    std::abort();
  }
  // Set before the fork, because the child removes the folder named in its own copy of this
  // variable.
  work_folder = folder;
  remove_work_folder_at_the_end();
  std::atexit(remove_work_folder);
  std::fclose(stdout);
  open_console();
  image_allocate();
  image_fill(kBackground);
  expected_image.assign(memory_image.capacity, kBackground);
}

void write_file(const char* name, const uint8_t* data, std::size_t size) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  check(fd >= 0, "cannot create an input file");
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    check(n > 0, "cannot write an input file");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string take_console() {
  // Closing the stream brings console_buffer and console_size up to date and leaves the buffer to
  // this code to free. A new stream has to follow, as stdout is closed until then.
  std::fclose(stdout);
  std::string text(console_buffer, console_size);
  std::free(console_buffer);
  console_buffer = nullptr;
  console_size = 0;
  open_console();
  return text;
}

void check_failed(const char* what) {
  std::fprintf(stderr, "fuzz: check failed: %s\n", what);
  std::abort();
}

void check_text(const std::string& got, const std::string& want, const char* what) {
  if (got == want) return;
  std::fprintf(stderr, "fuzz: %s differs\n--- got:\n%s--- expected:\n%s---\n", what, got.c_str(),
               want.c_str());
  std::abort();
}

void check_span(const AddressSpan& got, const AddressSpan& want, const char* what) {
  if (got.first == want.first && got.last == want.last && got.bytes == want.bytes) return;
  std::fprintf(stderr, "fuzz: %s is %08X-%08X (%u bytes), expected %08X-%08X (%u bytes)\n", what,
               got.first, got.last, got.bytes, want.first, want.last, want.bytes);
  std::abort();
}

// A write counts when the address already holds a different value. The range runs from the lowest
// to the highest such address, so changes at 0x10 and 0x12 give (000010-000012) even when 0x11 is
// unaffected.
std::string overwrite_line(const Writes& writes, std::map<uint32_t, uint8_t>* loaded) {
  bool found = false;
  uint32_t first = 0;
  uint32_t last = 0;
  for (const auto& [address, value] : writes) {
    auto at = loaded->find(address);
    if (at != loaded->end() && at->second != value) {
      if (!found || address < first) first = address;
      if (!found || address > last) last = address;
      found = true;
    }
    (*loaded)[address] = value;
  }
  if (!found) return "";
  char line[96];
  std::snprintf(line, sizeof line, "Warn:Overwrites other data loaded before. (%06X-%06X)\n", first,
                last);
  return line;
}

// Addresses must lie below the capacity, since they index both arrays unchecked. The whole image
// is compared, so a stray write elsewhere is found too.
void check_image(const Writes& writes) {
  for (const auto& w : writes) expected_image[w.first] = w.second;
  if (std::memcmp(memory_image.storage, expected_image.data(), expected_image.size()) != 0) {
    for (std::size_t a = 0; a < expected_image.size(); ++a) {
      if (memory_image.storage[a] != expected_image[a]) {
        std::fprintf(stderr, "fuzz: image byte %06zX is %02X, expected %02X\n", a,
                     memory_image.storage[a], expected_image[a]);
        break;
      }
    }
    std::abort();
  }
  for (const auto& w : writes) {
    expected_image[w.first] = kBackground;
    memory_image.storage[w.first] = kBackground;
  }
}

namespace {

// A reader over bytes in memory, with the program's console texts, written straight
// from the documented rules rather than from the program's code.
struct Model {
  Model(const uint8_t* d, std::size_t n, uint32_t load_offset, bool sum_ignored, uint32_t cap)
      : data(d), size(n), offset(load_offset), ignore_sum(sum_ignored), capacity(cap) {}

  const uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool end = false;          // a read ran into the end
  bool digit_error = false;  // a non-digit (or the end) stood for a digit
  uint8_t sum = 0;
  uint32_t offset;
  bool ignore_sum;
  uint32_t capacity;
  uint32_t current = 0;
  bool seen = false;
  bool sum_reported = false;
  bool outside_reported = false;
  Expected out;

  // end is set by a read past the last byte, not by reading the last byte, so a final record
  // without a line end is still complete.
  int next() {
    if (pos < size) return data[pos++];
    end = true;
    return -1;
  }
  // Lowercase letters are refused. At the end of the data both end and digit_error are set, which
  // is how ended tells a record cut short from a finished file.
  unsigned digit() {
    int c = next();
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    digit_error = true;
    return 0;
  }
  unsigned byte() {
    unsigned high = digit();
    unsigned value = high * 16 + digit();
    sum = static_cast<uint8_t>(sum + value);
    return value;
  }
  void report(const char* message, uint32_t address) {
    char line[80];
    std::snprintf(line, sizeof line, "Err:%s (%06X)\n", message, address);
    out.console += line;
  }
  // A record that wraps past 0xFFFFFFFF can pass the test in data_record. With a span of 0-F,
  // start 0xFFFFFFFF and n 2 give last 0, which widens nothing; the first byte then falls outside
  // the image here and the second goes to address 0.
  void store(uint32_t address, unsigned value) {
    if (address < capacity) {
      out.writes.emplace_back(address, static_cast<uint8_t>(value));
      outside_reported = false;
    } else if (!outside_reported) {
      out.console += "\nErr:Out of memory.\n\n";
      outside_reported = true;
    }
  }
  // The tests before every step: true when the load has ended (out.loaded tells how).
  bool ended() {
    if (end) {
      if (digit_error) {
        report("Hex data err.", current);
      } else if (seen) {
        char line[80];
        std::snprintf(line, sizeof line, "%06X-%06X (%d bytes)\n", out.span.first, out.span.last,
                      static_cast<int>(out.span.bytes));
        out.console += line;
        out.loaded = true;
      } else {
        report("No data.", current);
      }
      return true;
    }
    if (digit_error) {
      report("Hex data err.", current);
      return true;
    }
    return false;
  }
  // A data record of n bytes at start; false when it leaves the image.
  bool data_record(uint32_t start, uint32_t n) {
    uint32_t last = start + n - 1;
    current = start;
    if (!seen) {
      out.span.first = start;
      out.span.last = last;
      seen = true;
    } else {
      if (start < out.span.first) out.span.first = start;
      if (last > out.span.last) out.span.last = last;
    }
    if (out.span.first >= capacity || out.span.last >= capacity) {
      report("Buffer area over.", start);
      return false;
    }
    // A bad digit does not stop this loop: it counts as 0, all n bytes are stored, and ended
    // reports the error afterwards.
    for (uint32_t i = 0; i < n; ++i) store(current++, byte());
    out.span.bytes += n;
    return true;
  }
  // The checksum verdict; false when it ends the load.
  bool sum_verdict(bool good) {
    if (good) return true;
    if (!ignore_sum) {
      report("Sum check err.", current);
      return false;
    }
    if (!sum_reported) report("Sum check err.", current);
    sum_reported = true;
    return true;
  }
};

}  // namespace

Expected expect_intel_hex(const uint8_t* data, std::size_t size, uint32_t offset, bool ignore_sum,
                          uint32_t capacity) {
  Model m(data, size, offset, ignore_sum, capacity);
  enum { Seek, Header, Data, Base, Checksum } step = Seek;
  unsigned count = 0, type = 0;
  uint32_t address = 0, base = 0;
  while (!m.ended()) {
    switch (step) {
      case Seek:
        if (m.next() == ':') {
          m.sum = 0;
          step = Header;
        }
        break;
      case Header:
        count = m.byte();
        address = m.byte() * 256;
        address += m.byte();
        type = m.byte();
        // Other types, the end record 1 among them, go back to the search: their remaining
        // characters, checksum included, are skipped and the load goes on.
        step = type == 0 ? Data : type == 2 || type == 4 ? Base : Seek;
        break;
      case Data:
        // A record of no bytes leaves seen unset, so a file with nothing else ends in "No data."
        if (count > 0 && !m.data_record(offset + base + address, count)) return m.out;
        step = Checksum;
        break;
      case Base: {
        if (count != 2) {
          m.report("Hex data err.", m.current);
          return m.out;
        }
        uint32_t value = m.byte() * 256;
        value += m.byte();
        // The base holds until the next base record. Type 2 with 0x1000 and type 4 with 0x0001
        // both give 0x10000.
        base = type == 2 ? value * 16 : value * 65536;
        step = Checksum;
        break;
      }
      case Checksum:
        m.byte();
        // The verdict comes before ended sees a bad digit in the checksum itself, so a wrong sum
        // is reported first and, unless ignored, alone.
        if (!m.sum_verdict(m.sum == 0)) return m.out;
        step = Seek;
        break;
    }
  }
  return m.out;
}

Expected expect_srecord(const uint8_t* data, std::size_t size, uint32_t offset, bool ignore_sum,
                        uint32_t capacity) {
  Model m(data, size, offset, ignore_sum, capacity);
  enum { Seek, Header, Data, Checksum } step = Seek;
  int length = 0;
  uint32_t address = 0;
  while (!m.ended()) {
    switch (step) {
      case Seek:
        if (m.next() == 'S') step = Header;
        break;
      case Header: {
        unsigned type = m.digit();
        if (type < 1 || type > 3) {
          step = Seek;
          break;
        }
        m.sum = 0;
        // The count covers type + 1 address bytes, the data and one checksum byte. S104000022D9
        // has type 1 and count 4, so 4 - 1 - 2 leaves one data byte. A count too small gives a
        // negative length, hence the signed type, and no data.
        length = static_cast<int>(m.byte()) - static_cast<int>(type) - 2;
        address = 0;
        for (unsigned i = 0; i < type + 1; ++i) address = address * 256 + m.byte();
        step = Data;
        break;
      }
      case Data:
        if (length > 0 && !m.data_record(offset + address, static_cast<uint32_t>(length))) {
          return m.out;
        }
        step = Checksum;
        break;
      case Checksum:
        m.byte();
        // In the record S104000022D9, 04 + 00 + 00 + 22 + D9 is FF, the sum of a good one.
        if (!m.sum_verdict(m.sum == 0xFF)) return m.out;
        step = Seek;
        break;
    }
  }
  return m.out;
}

}  // namespace romweld::fuzz
