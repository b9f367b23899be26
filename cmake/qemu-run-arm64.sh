#!/bin/sh
# Runs a Linux program built for arm64 under qemu-user, with the target's C
# library from /usr/aarch64-linux-gnu: the cross-compiling emulator of the arm64
# build, and the launcher of the end-to-end tests against its tools.
# Usage: qemu-run-arm64.sh PROGRAM [ARGUMENT]...
exec qemu-aarch64 -L /usr/aarch64-linux-gnu "$@"
