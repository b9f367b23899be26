# GoogleTest, and the unit-test program that the folders under src/ add
# their *_test.cpp files to (each beside the code it tests). Included by the
# top-level CMakeLists.txt before the folders, when the tests are built.
#
# A build whose end-to-end tests run the tools of another build
# (SEGACOPIER_E2E_TOOLS_DIR, such as the Windows executables of the cross
# build) makes only the end-to-end test programs: SEGACOPIER_UNIT_TESTS is
# off there.
enable_testing()
if(CMAKE_CROSSCOMPILING)
  # GoogleTest built for the target from Debian's source package.
  set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the target")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# GoogleTest's header, compiled once for every test program of the build
# (segacopier_test_program): parsing it is most of what a small test file
# costs to compile.
set(pch_source ${CMAKE_BINARY_DIR}/gtest_pch.cpp)
if(NOT EXISTS ${pch_source})
  file(WRITE ${pch_source} "")
endif()
add_library(gtest_pch OBJECT ${pch_source})
target_link_libraries(gtest_pch PRIVATE GTest::gtest project_warnings)
target_precompile_headers(gtest_pch PRIVATE <gtest/gtest.h>)

# segacopier_test_program(TARGET): a test program or library of the tests,
# compiled with GoogleTest's precompiled header.
function(segacopier_test_program target)
  target_precompile_headers(${target} REUSE_FROM gtest_pch)
endfunction()

# The fault tests' scratch folders (TMPDIR) on a memory file system where the
# system has one: the sweep makes and removes a folder and a few files for
# each of its thousands of runs of the tools, and on a disk each of those
# steps waits for the file system's journal (a few ms each, most of the
# sweep's time). The other tests keep the TMPDIR they are run with: some
# hold the tools to what a disk's file system answers (a read at the
# largest offset is the end of the file there, a failure on tmpfs). Empty:
# the fault tests too keep it.
set(test_tmpdir "")
if(CMAKE_HOST_UNIX AND IS_DIRECTORY /dev/shm)
  set(test_tmpdir /dev/shm)
endif()
set(SEGACOPIER_TEST_TMPDIR "${test_tmpdir}" CACHE PATH
  "Folder for the fault tests' scratch folders (empty: the TMPDIR they are run with)")

# segacopier_discover_tests(TARGET [SCRATCH_IN_MEMORY] [gtest_discover_tests
# arguments...] [PROPERTIES NAME VALUE...]): gtest_discover_tests, with the
# scratch folder above in each test's environment for SCRATCH_IN_MEMORY.
function(segacopier_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SCRATCH_IN_MEMORY" "" "PROPERTIES")
  set(properties ${arg_PROPERTIES})
  if(arg_SCRATCH_IN_MEMORY AND SEGACOPIER_TEST_TMPDIR)
    list(APPEND properties ENVIRONMENT "TMPDIR=${SEGACOPIER_TEST_TMPDIR}")
  endif()
  if(properties)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${arg_UNPARSED_ARGUMENTS}
      PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${arg_UNPARSED_ARGUMENTS})
  endif()
endfunction()

if(SEGACOPIER_E2E_TOOLS_DIR)
  set(SEGACOPIER_UNIT_TESTS OFF)
else()
  set(SEGACOPIER_UNIT_TESTS ON)
  # The unit tests of the platform layer, RAZ-IDA and the layouts; their
  # folders add the sources. Tests that need POSIX facilities (pipes, fork,
  # pseudo-terminals, resource limits) are in the *_posix_test.cpp files.
  add_executable(unit_tests)
  target_link_libraries(unit_tests PRIVATE raz-ida layout test-support GTest::gtest_main
    project_warnings)
  segacopier_test_program(unit_tests)
  segacopier_discover_tests(unit_tests)
endif()
