#!/bin/sh
# Runs a Linux program built for i386 under qemu-user, with the target's C
# library from /usr/i686-linux-gnu: the cross-compiling emulator of the i386
# build, and the launcher of the end-to-end tests against its tools.
# Usage: qemu-run-i386.sh PROGRAM [ARGUMENT]...
exec qemu-i386 -L /usr/i686-linux-gnu "$@"
