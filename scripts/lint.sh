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
echo "lint: no findings"
