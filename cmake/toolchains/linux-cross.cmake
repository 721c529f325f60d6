# What the Linux cross builds share; each toolchain file beside this one names its
# target and includes it. Needs ROMWELD_CROSS_TRIPLET (the prefix of Debian's cross
# compilers), CMAKE_SYSTEM_PROCESSOR and, for a target that this machine cannot run
# itself, ROMWELD_CROSS_QEMU (the qemu-user program that runs it).
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_C_COMPILER NAMES ${ROMWELD_CROSS_TRIPLET}-gcc ${ROMWELD_CROSS_TRIPLET}-gcc-12 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ROMWELD_CROSS_TRIPLET}-g++ ${ROMWELD_CROSS_TRIPLET}-g++-12 REQUIRED)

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
