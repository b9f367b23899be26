# Cross build for Linux on armhf with Debian's cross compiler (g++-arm-linux-gnueabihf),
# run here through qemu-user with the cross C library of the target
# (libc6-armhf-cross) as the emulator of the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CROSS_TRIPLET arm-linux-gnueabihf)
find_program(CMAKE_C_COMPILER NAMES ${CROSS_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${CROSS_TRIPLET}-g++ REQUIRED)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Debian architecture of the packages made from this build.
set(SEGACOPIER_DEBIAN_ARCHITECTURE armhf)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/qemu-run-armhf.sh")
