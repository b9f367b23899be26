// Runs one of the programs, compiled to WebAssembly, off the page's thread.
//
// Every run gets a fresh instance of the program (the programs keep state
// for one run only) with a fresh in-memory file system: the input files are
// copied into it with their modification times, the program runs with the
// arguments given, every line it prints is posted at once, and at its end
// the exit status and every file it wrote under the output folder are posted
// back. The compiled code is kept between runs; nothing else is.
//
// Messages in:  {id, tool, args, cwd, files: [{path, data, lastModified}], outputDir}
// Messages out: {id, type: 'line', stream: 'out'|'err', text}
//               {id, type: 'done', status, outputs: [{name, data}]}
//               {id, type: 'failed', message}   (the program could not run)
'use strict';

const compiled = new Map(); // tool -> Promise of its WebAssembly.Module

function compile(tool) {
  if (!compiled.has(tool)) {
    importScripts(`${tool}.js`);
    const factory = self.createTool;
    const module = fetch(`${tool}.wasm`, { credentials: 'same-origin' }).then((response) => {
      if (!response.ok) throw new Error(`${tool}.wasm: HTTP status ${response.status}`);
      return WebAssembly.compileStreaming(response);
    });
    compiled.set(tool, module.then((m) => ({ factory, module: m })));
  }
  return compiled.get(tool);
}

// The folders above `path`, a name relative to the working folder.
function makeParents(FS, path) {
  const parts = path.split('/');
  for (let i = 1; i < parts.length; i++) {
    const dir = parts.slice(0, i).join('/');
    if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
  }
}

async function run(message) {
  const { id, tool, args, cwd, files, outputDir } = message;
  const { factory, module } = await compile(tool);
  let status = null;
  let abortText = null;
  const post = (stream) => (text) => self.postMessage({ id, type: 'line', stream, text });
  const instance = await factory({
    thisProgram: tool,
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(module, imports).then((inst) => receive(inst, module));
      return {};
    },
    print: post('out'),
    printErr: post('err'),
    quit: (code, toThrow) => {
      status = code;
      throw toThrow;
    },
    onAbort: (what) => {
      abortText = String(what);
    },
  });
  const FS = instance.FS;
  FS.mkdir(cwd);
  FS.chdir(cwd);
  for (const file of files) {
    makeParents(FS, file.path);
    FS.writeFile(file.path, new Uint8Array(file.data));
    // Milliseconds, as File.lastModified gives them.
    FS.utime(file.path, file.lastModified, file.lastModified);
  }
  FS.mkdir(outputDir);

  instance.callMain(args);
  if (abortText !== null) {
    self.postMessage({ id, type: 'failed', message: `the program stopped unexpectedly (${abortText})` });
    return;
  }
  const outputs = [];
  for (const name of FS.readdir(outputDir).sort()) {
    if (name === '.' || name === '..') continue;
    const path = `${outputDir}/${name}`;
    if (!FS.isFile(FS.stat(path).mode)) continue;
    outputs.push({ name, data: FS.readFile(path).buffer });
  }
  self.postMessage(
    { id, type: 'done', status: status === null ? 0 : status, outputs },
    outputs.map((o) => o.data),
  );
}

self.onmessage = (event) => {
  run(event.data).catch((e) => {
    self.postMessage({ id: event.data.id, type: 'failed', message: e && e.message ? e.message : String(e) });
  });
};
