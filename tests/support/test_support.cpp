/*
 * Gives the tests scratch files, captured output, a shared memory image and conversion to CP932.
 * Folders are removed by their destructor, and a list of them, kept per process, lets an exit
 * handler remove those whose destructor did not run. Most failures of the helpers are reported to
 * GoogleTest as non-fatal, so the calling test goes on with whatever came back. Cross builds fall
 * back on the iconv program where the library lacks CP932.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "image/memory_image.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace romweld::test {

namespace {

// Folders still there when a process ends through exit() without unwinding, as the
// child of a death test does. Each is removed only by the process that made it: a forked
// child shares its parent's folders, and the parent still needs them.
struct MadeFolder {
  std::string path;
  // The process id at creation. After a fork the child's copy of the list still holds the parent's
  // id, so the child's exit handler passes over those entries.
  long maker;
};
std::vector<MadeFolder>& made_folders() {
  // Never destroyed: the exit handler below runs after the static destructors.
  static auto* folders = new std::vector<MadeFolder>;
  return *folders;
}

void remove_folders_at_exit() {
  long self = static_cast<long>(getpid());
  for (const MadeFolder& f : made_folders()) {
    std::error_code ignored;
    if (f.maker == self) std::filesystem::remove_all(f.path, ignored);
  }
}

void remember_folder(const std::string& path) {
  static bool registered = false;
  if (!registered) {
    // One handler serves the whole list. A forked child inherits both this flag and the
    // registration.
    registered = true;
    std::atexit(remove_folders_at_exit);
  }
  made_folders().push_back({path, static_cast<long>(getpid())});
}

void forget_folder(const std::string& path) {
  auto& folders = made_folders();
  for (auto it = folders.begin(); it != folders.end(); ++it) {
    if (it->path == path) {
      folders.erase(it);
      return;
    }
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "romweld-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
  }
  // mkdtemp has replaced the X's in place, so the pattern now holds the folder's real name.
  path_ = pattern;
  remember_folder(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  forget_folder(path_);
}

DeathTestFile::DeathTestFile(const std::string& name) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string program =
      testing::internal::GetArgvs().empty() ? "" : testing::internal::GetArgvs()[0];
  // The path is built from the program, test and file name, with no process id or random part, so
  // that a death test's child that runs the test anew comes to the same file as its parent.
  std::string key = program + "\n" + (info != nullptr ? info->test_suite_name() : "") + "." +
                    (info != nullptr ? info->name() : "") + "\n" + name;
  char tag[32];
  std::snprintf(tag, sizeof tag, "%016zx", std::hash<std::string>{}(key));
  path_ = (std::filesystem::temp_directory_path() / ("romweld-" + std::string(tag) + "-" + name))
              .string();
  std::error_code ignored;
  // As the path repeats from run to run, a file left by an earlier run is removed first.
  std::filesystem::remove(path_, ignored);
}

DeathTestFile::~DeathTestFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << name;
}

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << name;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  // directory_iterator gives no fixed order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

bool all_tests_required() {
  const char* value = std::getenv("ROMWELD_REQUIRE_ALL_TESTS");
  return value != nullptr && std::string(value) == "1";
}

bool file_present(const std::string& name) {
  return std::filesystem::exists(name);
}

void begin_stdout_capture() {
  // Text still buffered belongs before the capture and is pushed out first; the flush at the end
  // likewise brings the last text into it.
  console_flush();
  testing::internal::CaptureStdout();
}

std::string end_stdout_capture() {
  console_flush();
  return testing::internal::GetCapturedStdout();
}

// The first call allocates the image with the simulated memory service off; later calls reuse that
// block and only refill it. The pointers are put back before the fill, so that it reaches the
// shared block.
void use_image(uint8_t fill) {
  static unsigned char* storage = nullptr;
  static uint32_t capacity = 0;
  if (storage == nullptr) {
    memory_simulate_off();
    image_allocate();
    storage = memory_image.storage;
    capacity = memory_image.capacity;
  }
  // A test may have pointed the image elsewhere; the shared block comes back.
  memory_image.storage = storage;
  memory_image.capacity = capacity;
  memory_image.out_of_memory_reported = false;
  image_fill(fill);
}

std::string hex_dump(const std::string& bytes) {
  std::ostringstream out;
  char piece[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast a negative char would widen to FFFFFFxx. The bytes 0A FF give "0A FF".
    std::snprintf(piece, sizeof piece, "%02X", static_cast<unsigned char>(bytes[i]));
    if (i != 0) out << ' ';
    out << piece;
  }
  return out.str();
}

namespace {

#ifdef ROMWELD_CROSS_BUILD
bool library_converts_to_cp932() {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

// Converts with the machine's iconv program; false when it cannot.
bool tool_to_cp932(const std::string& utf8, std::string* out) {
  TempDir dir;
  write_file(dir.file("in"), utf8);
  std::string command =
      "iconv -f UTF-8 -t CP932 <'" + dir.file("in") + "' >'" + dir.file("out") + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  *out = read_file(dir.file("out"));
  return true;
}
#endif

}  // namespace

std::string to_cp932(const std::string& utf8) {
#ifdef ROMWELD_CROSS_BUILD
  if (!library_converts_to_cp932()) {
    std::string out;
    if (!tool_to_cp932(utf8, &out)) ADD_FAILURE() << "the iconv program cannot convert " << utf8;
    return out;
  }
#endif
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert UTF-8 to CP932";
    return {};
  }
  std::string in = utf8;
  // Enough for any input: a CP932 character takes at most two bytes, and a UTF-8 one at least one.
  // Three bytes of input get 22.
  std::string out(in.size() * 2 + 16, '\0');
  char* in_p = in.data();
  std::size_t in_left = in.size();
  char* out_p = out.data();
  std::size_t out_left = out.size();
  if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) {
    ADD_FAILURE() << "iconv failed at byte " << (in.size() - in_left) << " of " << utf8;
  }
  iconv_close(cd);
  // iconv lowers out_left by what it wrote: "abc" leaves 19 of 22, so 3 bytes stay. After a
  // failure this is the part converted so far.
  out.resize(out.size() - out_left);
  return out;
}

bool skip_without_cp932() {
#ifdef ROMWELD_CROSS_BUILD
  // Worked out once per process, as the probe may start a shell. The program is tried only when
  // the library cannot convert.
  static const bool missing = [] {
    std::string probe;
    return !library_converts_to_cp932() && !tool_to_cp932("\xEF\xBD\xB1", &probe);
  }();
  return missing;
#else
  return false;
#endif
}

}  // namespace romweld::test

namespace romweld {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AddressSpan. The longest text is 36 characters, with a ten-digit count, and fits the buffer.
void PrintTo(const AddressSpan& span, std::ostream* out) {
  char text[48];
  std::snprintf(text, sizeof text, "%08X-%08X (%u bytes)", span.first, span.last, span.bytes);
  *out << text;
}

}  // namespace romweld
