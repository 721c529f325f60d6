// Throughput of the readers and writers on a full image, through the real buffered
// stream on files in a temporary folder under TMPDIR (default /tmp). Every benchmark
// reports the bytes of file text (or of the binary file) moved per second.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "formats/binary.h"
#include "formats/hex_codec.h"
#include "formats/intel_hex.h"
#include "formats/srecord.h"
#include "image/address_span.h"
#include "image/memory_image.h"
#include "platform/stream.h"
#include "run/file_list.h"
#include "support/write_in_place.h"

namespace romweld {
namespace {

constexpr uint32_t kFirst = 0;
constexpr uint32_t kLast = 0xEFFFF;  // the whole image of a host without an arena

std::string folder;

std::string path_of(const char* name) {
  return folder + "/" + name;
}

int64_t length_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The state every load starts from, as the file list leaves it before each file.
void reset_for_load() {
  file_span = {0, 0, 0};
  overall_span = {0, 0, 0};
  overall_valid = false;
  hex_digit_error = false;
  record_sum = 0;
  list_entry.load_offset = 0;
}

using Writer = int (*)(uint32_t, uint32_t);
using Reader = int (*)();

bool write_file(const std::string& path, Writer writer, SRecordWidth width) {
  current_stream = test::stream_open_write(path.c_str());
  if (current_stream == nullptr) return false;
  srecord_width = width;
  record_sum = 0;
  int result = writer(kFirst, kLast);
  int closed = stream_close(current_stream);
  current_stream = nullptr;
  return result == 0 && closed == 0;
}

bool read_file(const std::string& path, Reader reader) {
  reset_for_load();
  current_stream = stream_open_read(path.c_str());
  if (current_stream == nullptr) return false;
  int result = reader();
  stream_close(current_stream);
  current_stream = nullptr;
  return result == 0 && file_span.first == kFirst && file_span.last == kLast;
}

// One image of random bytes, and one file of each form written from it.
void prepare() {
  // Under TMPDIR, as bench/compare.sh: TMPDIR=/dev/shm times the streams without a disk.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string templ =
      std::string(tmpdir != nullptr && *tmpdir != 0 ? tmpdir : "/tmp") + "/romweld-bench-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  folder = templ;
  image_allocate();
  if (memory_image.capacity < kLast + 1) {
    std::fprintf(stderr, "the image holds only %u bytes\n", memory_image.capacity);
    std::exit(1);
  }
  std::mt19937 random(12345);
  for (uint32_t i = 0; i < memory_image.capacity; ++i) {
    memory_image.storage[i] = static_cast<unsigned char>(random());
  }
  if (!write_file(path_of("IMAGE.HEX"), save_intel_hex, 0) ||
      !write_file(path_of("IMAGE.MOT"), save_srecord, 0) ||
      !write_file(path_of("IMAGE.BIN"), save_binary, 0)) {
    std::fprintf(stderr, "cannot write the files in %s\n", folder.c_str());
    std::exit(1);
  }
}

void cleanup() {
  for (const char* name :
       {"IMAGE.HEX", "IMAGE.MOT", "IMAGE.BIN", "OUT.HEX", "OUT.MOT", "OUT.BIN"}) {
    ::unlink(path_of(name).c_str());
  }
  ::rmdir(folder.c_str());
}

void run_load(benchmark::State& state, const char* name, Reader reader) {
  const std::string path = path_of(name);
  const int64_t bytes = length_of(path);
  for (auto _ : state) {
    if (!read_file(path, reader)) {
      state.SkipWithError("the load failed");
      return;
    }
    benchmark::DoNotOptimize(memory_image.storage);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void run_save(benchmark::State& state, const char* name, Writer writer) {
  const std::string path = path_of(name);
  for (auto _ : state) {
    // Every save makes a new file: cutting the last one to length 0 would time the file
    // system's flush of the replaced data as well.
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
    if (!write_file(path, writer, 0)) {
      state.SkipWithError("the save failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * length_of(path));
}

// The same writers into /dev/null: the program's own work without the file system's.
void run_save_discarded(benchmark::State& state, const char* name, Writer writer) {
  const int64_t bytes = length_of(path_of(name));
  for (auto _ : state) {
    if (!write_file("/dev/null", writer, 0)) {
      state.SkipWithError("the save failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void load_intel_hex_full(benchmark::State& state) {
  run_load(state, "IMAGE.HEX", load_intel_hex);
}
void load_srecord_full(benchmark::State& state) {
  run_load(state, "IMAGE.MOT", load_srecord);
}
void load_binary_full(benchmark::State& state) {
  run_load(state, "IMAGE.BIN", load_binary);
}
void save_intel_hex_full(benchmark::State& state) {
  run_save(state, "OUT.HEX", save_intel_hex);
}
void save_srecord_full(benchmark::State& state) {
  run_save(state, "OUT.MOT", save_srecord);
}
void save_binary_full(benchmark::State& state) {
  run_save(state, "OUT.BIN", save_binary);
}

void save_intel_hex_discarded(benchmark::State& state) {
  run_save_discarded(state, "IMAGE.HEX", save_intel_hex);
}
void save_srecord_discarded(benchmark::State& state) {
  run_save_discarded(state, "IMAGE.MOT", save_srecord);
}

BENCHMARK(load_intel_hex_full)->Name("load_intel_hex")->Unit(benchmark::kMillisecond);
BENCHMARK(load_srecord_full)->Name("load_srecord")->Unit(benchmark::kMillisecond);
BENCHMARK(load_binary_full)->Name("load_binary")->Unit(benchmark::kMillisecond);
BENCHMARK(save_intel_hex_full)->Name("save_intel_hex")->Unit(benchmark::kMillisecond);
BENCHMARK(save_srecord_full)->Name("save_srecord")->Unit(benchmark::kMillisecond);
BENCHMARK(save_binary_full)->Name("save_binary")->Unit(benchmark::kMillisecond);
BENCHMARK(save_intel_hex_discarded)->Name("save_intel_hex/dev_null")->Unit(benchmark::kMillisecond);
BENCHMARK(save_srecord_discarded)->Name("save_srecord/dev_null")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace romweld

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  romweld::prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  romweld::cleanup();
  return 0;
}
