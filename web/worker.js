// Runs one of the programs, compiled to WebAssembly, off the page's thread.
//
// Every run of the program gets a fresh instance (the programs keep state
// for one run only) with a fresh in-memory file system: the input files are
// copied into it with their modification times, the program runs with the
// arguments given, every line it prints is posted at once, and at its end
// the exit status and every file it wrote under the output folder are posted
// back. The compiled code is kept between runs; nothing else is.
//
// A job may be several runs in a row (`steps`, for instance a conversion and
// then the floppy images of its files): each step is a fresh instance whose
// file system holds every file of the working folder as the step before left
// it; the files a step makes get the step's `mtime`, when it gives one. The
// job stops at the first step that fails, with that step's exit status.
//
// Messages in:  {id, tool, cwd, files: [{path, data, lastModified}], outputDir,
//                folders (more empty folders to make, optional),
//                args} or {..., steps: [{args, mtime}]}
// Messages out: {id, type: 'line', step, stream: 'out'|'err', text}
//               {id, type: 'done', status, steps (how many ran), outputs: [{name, data}]}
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

// Every regular file under the folder `dir` of FS, with its path relative to
// the working folder and its modification time in milliseconds.
function listFiles(FS, dir, into = []) {
  for (const name of FS.readdir(dir).sort()) {
    if (name === '.' || name === '..') continue;
    const path = dir === '.' ? name : `${dir}/${name}`;
    const st = FS.stat(path);
    if (FS.isDir(st.mode)) listFiles(FS, path, into);
    else if (FS.isFile(st.mode)) into.push({ path, data: FS.readFile(path), lastModified: st.mtime.getTime() });
  }
  return into;
}

// One run of the program in a fresh instance on `files`: its exit status and
// the files of the working folder afterwards (only those of the output folder
// after the last step), or the reason it aborted.
async function runOnce(id, step, tool, args, cwd, files, outputDir, folders, mtime, last) {
  const { factory, module } = await compile(tool);
  let status = null;
  let abortText = null;
  const post = (stream) => (text) => self.postMessage({ id, type: 'line', step, stream, text });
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
  const given = new Set();
  for (const file of files) {
    makeParents(FS, file.path);
    FS.writeFile(file.path, new Uint8Array(file.data));
    // Milliseconds, as File.lastModified gives them.
    FS.utime(file.path, file.lastModified, file.lastModified);
    given.add(file.path);
  }
  for (const dir of [outputDir, ...folders]) if (!FS.analyzePath(dir).exists) FS.mkdir(dir);

  instance.callMain(args);
  if (abortText !== null) return { abortText };
  const after = listFiles(FS, last ? outputDir : '.');
  if (mtime !== undefined) {
    for (const f of after) if (!given.has(f.path)) f.lastModified = mtime;
  }
  return { status: status === null ? 0 : status, files: after };
}

async function run(message) {
  const { id, tool, cwd, outputDir } = message;
  const folders = message.folders || [];
  const steps = message.steps || [{ args: message.args }];
  let files = message.files;
  let status = 0;
  let ran = 0;
  for (const step of steps) {
    const last = ran === steps.length - 1;
    const result = await runOnce(id, ran, tool, step.args, cwd, files, outputDir, folders, step.mtime, last);
    if (result.abortText !== undefined) {
      self.postMessage({ id, type: 'failed', message: `the program stopped unexpectedly (${result.abortText})` });
      return;
    }
    ran++;
    status = result.status;
    files = result.files;
    if (status !== 0) break;
  }
  const prefix = `${outputDir}/`;
  const outputs = files
    .filter((f) => f.path.startsWith(prefix) && !f.path.slice(prefix.length).includes('/'))
    .map((f) => ({ name: f.path.slice(prefix.length), data: f.data.buffer }));
  self.postMessage(
    { id, type: 'done', status, steps: ran, outputs },
    outputs.map((o) => o.data),
  );
}

self.onmessage = (event) => {
  run(event.data).catch((e) => {
    self.postMessage({ id: event.data.id, type: 'failed', message: e && e.message ? e.message : String(e) });
  });
};
