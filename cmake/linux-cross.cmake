# What the cross builds for Linux on another processor share. The toolchain
# file of each target sets CROSS_TRIPLET (Debian's cross compiler prefix),
# CMAKE_SYSTEM_PROCESSOR and SEGACOPIER_DEBIAN_ARCHITECTURE, then includes
# this file. The tests run through qemu-user with the target's C library
# from /usr/CROSS_TRIPLET (libc6-ARCH-cross).
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_C_COMPILER NAMES ${CROSS_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${CROSS_TRIPLET}-g++ REQUIRED)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/qemu-run-${SEGACOPIER_DEBIAN_ARCHITECTURE}.sh")
