# What the Linux cross builds share; each toolchain file beside this one names its
# target and includes it. Needs ROMWELD_CROSS_TRIPLET (the prefix of Debian's cross
# compilers), ROMWELD_CROSS_PACKAGE (the Debian package of those compilers, which CI
# installs and dist/release.sh asks for), ROMWELD_CROSS_FILE (the start of what `file`
# says of a program built here, which the cross step and the tests of the downloads
# check), CMAKE_SYSTEM_PROCESSOR and, for a target that this machine cannot run itself,
# ROMWELD_CROSS_QEMU (the qemu-user program that runs it). The scripts read these
# settings with cmake/toolchains/settings.sh, so each is one set() on a line of its own.
set(CMAKE_SYSTEM_NAME Linux)

foreach(setting ROMWELD_CROSS_TRIPLET ROMWELD_CROSS_PACKAGE ROMWELD_CROSS_FILE CMAKE_SYSTEM_PROCESSOR)
  if(NOT ${setting})
    message(FATAL_ERROR "${CMAKE_TOOLCHAIN_FILE} sets no ${setting}")
  endif()
endforeach()

find_program(CMAKE_C_COMPILER NAMES ${ROMWELD_CROSS_TRIPLET}-gcc ${ROMWELD_CROSS_TRIPLET}-gcc-12)
find_program(CMAKE_CXX_COMPILER NAMES ${ROMWELD_CROSS_TRIPLET}-g++ ${ROMWELD_CROSS_TRIPLET}-g++-12)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "no ${ROMWELD_CROSS_TRIPLET}-g++: apt-get install ${ROMWELD_CROSS_PACKAGE}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${ROMWELD_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked, the programs need no libraries of the target on this machine, so
# qemu-user runs them without a sysroot of the target.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# qemu-user runs with -L / (or QEMU_LD_PREFIX=/), which makes it look up no path under a
# prefix. By default Debian's qemu-user 7.2 looks each absolute path up under a prefix of
# its own while holding a lock that is not safe across fork(): a child forked while
# another thread opens a file can hang for ever, as the tests that fork and read FIFOs
# would. Every start of an emulated program (ctest's, the romweld-emulated script's)
# takes the option from here.
if(DEFINED ROMWELD_CROSS_QEMU)
  find_program(ROMWELD_QEMU NAMES ${ROMWELD_CROSS_QEMU})
  if(ROMWELD_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ROMWELD_QEMU} -L /)
  else()
    set(ROMWELD_EMULATOR_NEEDED ${ROMWELD_CROSS_QEMU}:qemu-user)
  endif()
endif()
