#!/usr/bin/env bash
# The web build: compiles the tools to WebAssembly with emscripten and makes
# the web page (the web preset), runs the end-to-end tests against the
# WebAssembly tools under node (web-e2e), and runs the page's tests in
# headless Chromium against a native build of the same sources, and those of
# the page made as one file in headless Chromium and Firefox. Installs
# emscripten, Chromium, Firefox (firefox-esr) and the page's npm packages
# (from the committed lock file) when they are missing. Usage: scripts/ci-web.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh

need emcc emscripten
need node nodejs
need npm npm
[ -x /usr/bin/chromium ] || missing+=(chromium)
[ -x /usr/bin/firefox-esr ] || missing+=(firefox-esr)
need python3 python3
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
install_options=(--no-install-recommends)
install_missing

# The zip library of the page and the browser driver of its tests, exactly
# as the lock file lists them.
if ! npm ls --prefix web --omit=optional >/dev/null 2>&1; then
  npm ci --prefix web --no-audit --no-fund
fi

# The WebAssembly modules and the page, then the end-to-end suite under node.
cmake --workflow --preset web
cmake --workflow --preset web-e2e

# The native tools the page is compared with.
cmake --preset tools >/dev/null
cmake --build --preset tools -j8

# The page in headless Chromium, and the single-file page from file:// in
# headless Chromium and Firefox; screenshots in build/web/screenshots.
(cd web && node --test test/*.test.mjs)
