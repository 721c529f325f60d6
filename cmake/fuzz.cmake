# libFuzzer targets for the readers, the file list and the write/read round trip.
# ROMWELD_FUZZ already builds everything with AddressSanitizer and UBSan; the targets
# add libFuzzer's driver on top. Needs clang.
if(ROMWELD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ROMWELD_FUZZ needs clang++ (libFuzzer); configure with CXX=clang++")
  endif()
  # Coverage feedback comes from the program's own code: instrument the library (without
  # linking libFuzzer's driver, so the program and the test binary still have their main).
  target_compile_options(romweld_core PRIVATE -fsanitize=fuzzer-no-link)
  # The reset of the module state between inputs is the unit tests' own.
  add_library(romweld_fuzz_support STATIC fuzz/fuzz_support.cpp tests/support/module_state.cpp
    tests/support/write_in_place.cpp)
  target_link_libraries(romweld_fuzz_support PUBLIC romweld_core)
  target_include_directories(romweld_fuzz_support PUBLIC fuzz tests)
  target_compile_options(romweld_fuzz_support PRIVATE ${ROMWELD_WARNINGS})
  foreach(target intel_hex srecord file_list round_trip)
    add_executable(fuzz_${target} fuzz/${target}_fuzz.cpp)
    target_link_libraries(fuzz_${target} PRIVATE romweld_fuzz_support)
    # The target's own checks need no coverage feedback: only the link takes libFuzzer.
    target_compile_options(fuzz_${target} PRIVATE ${ROMWELD_WARNINGS})
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
