# WebAssembly build with Debian's emscripten: the tools as modules that a
# web page (in a Web Worker) or node loads, runs with arguments and reads the
# outputs of, through the module's own file system. The end-to-end tests run
# them under node through web-run.js, which maps this system's directories
# into that file system.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/web-run.js")
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# emscripten's optimiser and minifier are node programs that need Debian's
# node modules (acorn, terser); every compile and link step gets their path.
set(CMAKE_CXX_COMPILER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

# C++ exceptions are thrown and caught (emscripten only aborts at a throw by
# default): segacopier and its command-line parser report errors by them.
# These are emscripten's JavaScript-based exceptions, which every browser
# with WebAssembly runs.
string(APPEND CMAKE_CXX_FLAGS_INIT " -fexceptions")
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -fexceptions")

# CLI11 is header-only, and Debian's copy is in /usr/include, beside the C
# headers of this machine, which must not be seen by this build: it is seen
# through a folder of its own that holds a link to it alone.
if(NOT DEFINED SEGACOPIER_CLI11_INCLUDE_DIR AND EXISTS /usr/include/CLI/CLI.hpp)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
  if(NOT EXISTS ${CMAKE_BINARY_DIR}/cli11/CLI)
    file(CREATE_LINK /usr/include/CLI ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)
  endif()
  set(SEGACOPIER_CLI11_INCLUDE_DIR ${CMAKE_BINARY_DIR}/cli11 CACHE PATH
      "Directory that holds CLI/CLI.hpp (Debian: libcli11-dev)")
endif()
