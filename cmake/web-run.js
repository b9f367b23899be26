#!/usr/bin/env node
// Runs a tool of the WebAssembly build (tool.js beside tool.wasm) under node
// as if it were a program of this system: the cross-compiling emulator of the
// web build, and the launcher of the end-to-end tests against it.
// Usage: web-run.js TOOL.js [ARGUMENT]...
//
// This system's directories are mounted at the same paths in the module's
// file system (NODEFS), so absolute and relative names mean what they mean
// here, and the module starts in this process's working directory. The
// module's standard input, output and error are this process's, byte for
// byte, and its exit status is this process's.
'use strict';

const fs = require('fs');
const path = require('path');

// Writes all of `bytes` to the file descriptor `fd` of this process, waiting
// while a non-blocking pipe is full.
function writeAll(fd, bytes) {
  let done = 0;
  while (done < bytes.length) {
    try {
      done += fs.writeSync(fd, bytes, done, bytes.length - done);
    } catch (e) {
      if (e.code !== 'EAGAIN') throw e;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
    }
  }
}

function fail(text) {
  writeAll(2, Buffer.from(`web-run.js: ${text}\n`));
  process.exit(127);
}

const [tool, ...args] = process.argv.slice(2);
if (tool === undefined) fail('usage: web-run.js TOOL.js [ARGUMENT]...');

let createTool;
let wasmBinary;
try {
  // The module beside the file that the name leads to: a tool may be run
  // through a link of another name, which is then its argv[0].
  const real = fs.realpathSync(tool);
  createTool = require(real);
  wasmBinary = fs.readFileSync(real.replace(/\.js$/, '') + '.wasm');
} catch (e) {
  fail(`cannot load ${tool}: ${e.message}`);
}

let status = null;
let aborted = null;

createTool({
  thisProgram: tool,
  wasmBinary,
  // The program's exit: its status is kept, and the exception that unwinds
  // the module's stack goes on to callMain, which stops there.
  quit: (code, toThrow) => {
    status = code;
    throw toThrow;
  },
  onAbort: (what) => {
    aborted = what;
  },
  // Nothing of the module's own goes to the console: the program's streams
  // are the devices below.
  print: () => {},
  printErr: () => {},
}).then((Module) => {
  const FS = Module.FS;
  const NODEFS = FS.filesystems.NODEFS;

  // A device of the module that reads or writes a descriptor of this
  // process; a failure there is the program's failure, with node's error
  // code turned into the module's.
  function hostStream(major, hostFd) {
    const dev = FS.makedev(major, 0);
    FS.registerDevice(dev, {
      read: (stream, buffer, offset, length) => {
        for (;;) {
          try {
            return fs.readSync(hostFd, buffer, offset, length, null);
          } catch (e) {
            if (e.code === 'EOF') return 0;
            if (e.code === 'EAGAIN') {
              Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
              continue;
            }
            throw new FS.ErrnoError(NODEFS.convertNodeCode(e));
          }
        }
      },
      write: (stream, buffer, offset, length) => {
        try {
          writeAll(hostFd, buffer.subarray(offset, offset + length));
        } catch (e) {
          throw new FS.ErrnoError(NODEFS.convertNodeCode(e));
        }
        return length;
      },
    });
    const name = `/dev/host${hostFd}`;
    FS.mkdev(name, 0o600 | 0o020000, dev);
    return name;
  }
  const names = [hostStream(200, 0), hostStream(201, 1), hostStream(202, 2)];
  for (const fd of [0, 1, 2]) FS.close(FS.getStream(fd));
  // The lowest free descriptor is taken: 0, 1 and 2 in this order.
  FS.open(names[0], 0);
  FS.open(names[1], 1);
  FS.open(names[2], 1);

  // Every directory at the top of this system, at the same place; /dev and
  // /proc stay the module's own. A symbolic link's target is then the same
  // name in the module as here: NODEFS's own readlink would make it relative
  // to the top of its mount, which is right only for links that stay inside
  // one mount and are resolved from its top.
  NODEFS.node_ops.readlink = (node) => {
    try {
      return fs.readlinkSync(NODEFS.realPath(node));
    } catch (e) {
      if (!e.code) throw e;
      throw new FS.ErrnoError(NODEFS.convertNodeCode(e));
    }
  };
  for (const name of fs.readdirSync('/')) {
    if (name === 'dev' || name === 'proc') continue;
    const where = `/${name}`;
    let isDirectory = false;
    try {
      isDirectory = fs.statSync(where).isDirectory();
    } catch (e) {
      continue;
    }
    if (!isDirectory) continue;
    try {
      FS.mkdir(where);
    } catch (e) {
      // there already (/tmp, /home): the mount covers it
    }
    FS.mount(NODEFS, { root: where }, where);
  }
  try {
    FS.chdir(process.cwd());
  } catch (e) {
    fail(`the working directory ${process.cwd()} is not in the module's file system`);
  }

  Module.callMain(args);
  if (aborted !== null) {
    writeAll(2, Buffer.from(`web-run.js: ${tool} aborted: ${aborted}\n`));
    process.exitCode = 134;
  } else {
    process.exitCode = status === null ? 0 : status;
  }
}, (e) => fail(`cannot start ${tool}: ${e}`));
