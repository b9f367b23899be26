#!/bin/sh
# Runs a Linux program built for armhf under qemu-user, with the target's C
# library from /usr/arm-linux-gnueabihf: the cross-compiling emulator of the armhf
# build, and the launcher of the end-to-end tests against its tools.
# Usage: qemu-run-armhf.sh PROGRAM [ARGUMENT]...
exec qemu-arm -L /usr/arm-linux-gnueabihf "$@"
