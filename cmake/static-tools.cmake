# Statically linked copies of the tools, for the .tar.gz: an archive that
# runs on any Linux of its processor, whatever C and C++ libraries the
# system has (an older glibc, musl, none at all). Each copy is linked from
# the object files of its tool, so both are the same code, with glibc's and
# libstdc++'s static libraries: as a static PIE (-static-pie) where the C
# library has the start-up code for it (rcrt1.o), so that the executable
# keeps its randomised load address, and plainly static (-static) where it
# has not (Debian's armhf). The link warnings are errors: glibc warns at
# link time about the functions that need its shared libraries at run time
# (the name service look-ups such as getpwnam or gethostbyname, dlopen),
# and a static program must use none of them (nor setlocale or iconv_open,
# which load locales and character set modules without such a warning:
# scripts/check-static.sh looks for those). The copies go to static/ in
# the build directory under the names of their tools. The .deb takes the
# dynamically linked tools, as Debian wants them.
#
# Included by the top-level CMakeLists.txt after cmake/hardening.cmake, so
# that each copy takes its tool's link options.
#
# Whether a program links statically is probed with the link options of the
# static copies themselves, on top of this build's own flags: the static
# option, warnings as errors and the hardening of a non-Debug build. A build
# whose own flags forbid a static link (the sanitizers' runtimes are shared
# libraries) therefore makes no static copies, without a switch; a system
# where no C++ program links statically at all (the static libraries
# missing) stops with their names unless SEGACOPIER_STATIC=OFF is given.
include(CheckCXXSourceCompiles)
set(static_probe "#include <string>
  int main(int argc, char** argv) { return static_cast<int>(std::string(argv[argc - 1]).size()); }")
set(static_probe_options LINKER:--fatal-warnings)
if(SEGACOPIER_HARDEN AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(APPEND static_probe_options LINKER:-z,relro,-z,now)
endif()

# static_links RESULT OPTION: whether the probe links with OPTION (-static-pie
# or -static) and the options of the static copies, with this build's flags.
function(static_links result option)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${option} ${static_probe_options})
  check_cxx_source_compiles("${static_probe}" ${result})
endfunction()

# static_links_plainly RESULT: whether the probe links statically at all,
# without this build's own compile and link flags.
function(static_links_plainly result)
  set(CMAKE_CXX_FLAGS "")
  set(CMAKE_EXE_LINKER_FLAGS "")
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  check_cxx_source_compiles("${static_probe}" ${result})
endfunction()

set(static_missing "a C++ program does not link statically here. Install the static C and C++ "
  "libraries (Debian: libc6-dev and libstdc++-12-dev, or libc6-dev-ARCH-cross and "
  "libstdc++-12-dev-ARCH-cross for a cross compiler; Fedora: glibc-static and "
  "libstdc++-static), or configure with -DSEGACOPIER_STATIC=OFF, and the .tar.gz carries the "
  "dynamically linked tools.")
string(CONCAT static_missing ${static_missing})

# The copies are made by default on Linux in every build but a Debug one.
set(static_here OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(static_here ON)
endif()
set(static_link "")
if(SEGACOPIER_STATIC OR (static_here AND NOT DEFINED CACHE{SEGACOPIER_STATIC}))
  static_links(SEGACOPIER_LINKS_STATIC_PIE -static-pie)
  if(SEGACOPIER_LINKS_STATIC_PIE)
    set(static_link -static-pie)
  else()
    static_links(SEGACOPIER_LINKS_STATIC -static)
    if(SEGACOPIER_LINKS_STATIC)
      set(static_link -static)
    endif()
  endif()
  if(NOT static_link AND NOT DEFINED CACHE{SEGACOPIER_STATIC})
    # By default: a build whose flags forbid it goes without, a system that
    # cannot link statically at all stops.
    static_links_plainly(SEGACOPIER_LINKS_STATIC_PLAINLY)
    if(NOT SEGACOPIER_LINKS_STATIC_PLAINLY)
      message(FATAL_ERROR "SEGACOPIER_STATIC: ${static_missing}")
    endif()
    message(STATUS "No static copies of the tools: this build's own flags do not link statically")
  endif()
endif()
set(static_default OFF)
if(static_here AND static_link)
  set(static_default ON)
endif()
option(SEGACOPIER_STATIC
  "Also link every tool statically (static/ in the build directory), for the .tar.gz"
  ${static_default})
if(SEGACOPIER_STATIC AND NOT static_link)
  message(FATAL_ERROR "SEGACOPIER_STATIC: ${static_missing}")
endif()
if(NOT SEGACOPIER_STATIC)
  return()
endif()
foreach(tool IN LISTS SEGACOPIER_TOOLS)
  add_executable(${tool}-static $<TARGET_OBJECTS:${tool}>)
  # What the tool links with, its libraries and its link options
  # (hardening), in the same order. Position independence is left unset:
  # CMake would add -pie or -no-pie, and a -pie after -static-pie makes a
  # dynamically linked program again.
  foreach(property LINK_LIBRARIES LINK_OPTIONS)
    get_target_property(value ${tool} ${property})
    if(value)
      set_property(TARGET ${tool}-static PROPERTY ${property} "${value}")
    endif()
  endforeach()
  target_link_options(${tool}-static PRIVATE ${static_link} LINKER:--fatal-warnings)
  set_target_properties(${tool}-static PROPERTIES
    OUTPUT_NAME ${tool}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/static
    LINKER_LANGUAGE CXX)
endforeach()
