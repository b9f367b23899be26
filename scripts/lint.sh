#!/usr/bin/env bash
# Static checks: clang-format over all C and C++ sources, clang-tidy (with
# the committed .clang-tidy) and cppcheck over the tools and their libraries.
# Any finding fails the run. Usage: scripts/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t all_sources < <(git ls-files '*.cpp' '*.h' '*.c')
# The product code of the POSIX build: what the tools are made of.
mapfile -t product < <(git ls-files 'src/*.cpp' | grep -v '_test\.cpp$' | grep -v '_win32\.cpp$' | grep -v '_web\.cpp$')

echo "clang-format: ${#all_sources[@]} files"
clang-format --dry-run --Werror "${all_sources[@]}"

echo "clang-tidy: ${#product[@]} files"
cmake -S . -B build/lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DSEGACOPIER_BUILD_TESTS=OFF >/dev/null
clang-tidy -p build/lint --quiet "${product[@]}" 2>/dev/null

echo "cppcheck: ${#product[@]} files"
cppcheck --enable=warning,style,performance,portability --std=c++17 --inline-suppr \
  --error-exitcode=1 --quiet -I src "${product[@]}"
# The rooms of segacopier: core is pure (the layout rules and itself), io
# does not reach the commands, and no product source includes a header of
# the tests. A test beside the code may use the tests' support.
echo "rooms: the includes of src/"
rooms_bad=0
rooms_check() {  # rooms_check GLOB PATTERN WHY
  local glob=$1 pattern=$2 why=$3 f
  while IFS= read -r f; do
    case $f in *_test.cpp) continue ;; esac
    if grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$f"; then
      echo "  $f: $why" >&2
      rooms_bad=1
    fi
  done < <(git ls-files "$glob")
}
rooms_check 'src/segacopier/core/*' 'platform/|segacopier/io/|segacopier/cli/|thread>|mutex>|atomic>|condition_variable>|future>|fstream>|iostream>|filesystem>|unistd\.h|pthread\.h|windows\.h' \
  "core is pure: the layout rules and core itself, no platform, no threads, no file streams"
rooms_check 'src/segacopier/io/*' 'segacopier/cli/' "io does not reach the commands"
rooms_check 'src/*' '\.\./|tests/|e2e/|fixtures\.h|game_images\.h|fat12_tools\.h|harness\.h' \
  "a product source includes no header of the tests"
[ $rooms_bad -eq 0 ] || exit 1

echo "lint: no findings"
