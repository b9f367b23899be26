# Cross build for Linux on i386 with Debian's cross compiler (g++-i686-linux-gnu), run
# here through qemu-user (see linux-cross.cmake).
set(CROSS_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The Debian architecture of the packages made from this build.
set(SEGACOPIER_DEBIAN_ARCHITECTURE i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
