# Cross build for Linux on arm64 with Debian's cross compiler (g++-aarch64-linux-gnu), run
# here through qemu-user (see linux-cross.cmake).
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
# The Debian architecture of the packages made from this build.
set(SEGACOPIER_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
