# Hardening of every program this build makes, as Debian's hardening=+all would have it:
# stack protector, fortified C library calls (with optimisation only: without it
# _FORTIFY_SOURCE does nothing but warn), stack-clash protection, read-only relocations
# bound at start-up, and a position-independent program. Each flag is used where the
# compiler or the linker takes it; MinGW's ld, for one, knows no -z options. Flags given
# by the packaging (CXXFLAGS, LDFLAGS from dpkg-buildflags) come on top and win.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(ROMWELD_HARDENING "Build with stack protector, fortify, relro, now and PIE" ON)
if(NOT ROMWELD_HARDENING)
  return()
endif()

set(romweld_hardening_flags -fstack-protector-strong)
# Windows probes every large stack frame already (__chkstk), and MinGW's GCC 12 fails on
# -fstack-clash-protection with structured exception handling.
if(NOT WIN32)
  list(APPEND romweld_hardening_flags -fstack-clash-protection)
endif()
foreach(flag IN LISTS romweld_hardening_flags)
  string(MAKE_C_IDENTIFIER "ROMWELD_CXX${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    # At the link too: MinGW's GCC then links the checks' library (libssp).
    add_compile_options(${flag})
    add_link_options(${flag})
  endif()
endforeach()

# The sanitizers and the fuzzers build without optimisation or with their own checks:
# fortify only the optimised builds, and leave a _FORTIFY_SOURCE given from outside.
if(NOT ROMWELD_SANITIZE AND NOT ROMWELD_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

foreach(flag -Wl,-z,relro -Wl,-z,now)
  string(MAKE_C_IDENTIFIER "ROMWELD_LD${flag}" var)
  check_linker_flag(CXX ${flag} ${var})
  if(${var})
    add_link_options(${flag})
  endif()
endforeach()

# A Windows program gets its relocations from the linker's defaults (dynamic base).
if(NOT WIN32)
  check_pie_supported(LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
endif()
