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
