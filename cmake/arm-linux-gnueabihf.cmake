# Cross build for Linux on armhf with Debian's cross compiler (g++-arm-linux-gnueabihf), run
# here through qemu-user (see linux-cross.cmake).
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
# The Debian architecture of the packages made from this build.
set(SEGACOPIER_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
