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

if(SEGACOPIER_E2E_TOOLS_DIR)
  set(SEGACOPIER_UNIT_TESTS OFF)
else()
  set(SEGACOPIER_UNIT_TESTS ON)
  # The unit tests of the platform layer, RAZ-IDA and the layouts; their
  # folders add the sources. Tests that need POSIX facilities (pipes, fork,
  # pseudo-terminals, resource limits) are in the *_posix_test.cpp files.
  add_executable(unit_tests)
  target_link_libraries(unit_tests PRIVATE raz-ida layout GTest::gtest_main project_warnings)
  gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60)
endif()
