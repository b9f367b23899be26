# The build of the libFuzzer targets of fuzz/ (SEGACOPIER_FUZZ; the fuzz
# preset, which fuzz/run.sh builds and runs). Everything compiled in it
# carries libFuzzer's coverage instrumentation and AddressSanitizer and
# UBSan, which stop at their first report: the libraries under a target
# are explored and checked as its own code is. Each target links
# libFuzzer's main (fuzz/CMakeLists.txt).
#
# Included by the top-level CMakeLists.txt before the folders, so that the
# flags reach the libraries.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "SEGACOPIER_FUZZ needs clang, which has libFuzzer: configure with "
    "-DCMAKE_CXX_COMPILER=clang++, as the fuzz preset does")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)

# libFuzzer's and the sanitizers' runtimes are a package of their own on
# Debian; without them no target links. A probe says so at once, and is
# made again at the next configure (not kept in the cache) when it fails.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer,address,undefined)
check_cxx_source_compiles("#include <cstddef>
  #include <cstdint>
  extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
  SEGACOPIER_LIBFUZZER_LINKS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT SEGACOPIER_LIBFUZZER_LINKS)
  unset(SEGACOPIER_LIBFUZZER_LINKS CACHE)
  message(FATAL_ERROR "a libFuzzer target does not link here: install clang's runtime "
    "libraries (Debian: libclang-rt-14-dev)")
endif()
