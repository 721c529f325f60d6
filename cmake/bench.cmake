# The benchmark of the readers and writers (Google Benchmark). Built only on request;
# nothing runs it in the tests or in CI.
if(ROMWELD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(romweld_bench bench/formats_bench.cpp tests/support/write_in_place.cpp)
  target_include_directories(romweld_bench PRIVATE tests)
  target_link_libraries(romweld_bench PRIVATE romweld_core benchmark::benchmark)
  target_compile_options(romweld_bench PRIVATE ${ROMWELD_WARNINGS})
endif()
