// Runs one of the programs, compiled to WebAssembly, off the page's thread,
// and makes the .zip of a job's files when the page asks for one.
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
// The program and the zip library come from the page's folder (tool.js,
// tool.wasm, fflate.js), or, in the page made as one file, stand before this
// script in the same Blob: the zip library (fflate), the program's script,
// and its WebAssembly deflated and in base64 (self.SEGACOPIER_WASM).
//
// Messages in:  {id, type: 'load', tool}   (compiles the program ahead of use)
//               {id, tool, cwd, files: [{path, data, lastModified}], outputDir,
//                folders (more empty folders to make, optional),
//                args} or {..., steps: [{args, mtime}]}
//               {id, type: 'zip', files: [{name, data}]}
// Messages out: {id, type: 'ready'}
//               {id, type: 'line', step, stream: 'out'|'err', text}
//               {id, type: 'done', status, steps (how many ran), outputs: [{name, data}]}
//               {id, type: 'zip', data}
//               {id, type: 'failed', message}   (the program could not run)
'use strict';

const compiled = new Map(); // tool -> Promise of {factory, module}

function fromBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function compile(tool) {
  if (!compiled.has(tool)) {
    let module;
    if (typeof self.SEGACOPIER_WASM === 'string') {
      module = Promise.resolve().then(() => WebAssembly.compile(fflate.inflateSync(fromBase64(self.SEGACOPIER_WASM))));
    } else {
      importScripts(`${tool}.js`);
      module = fetch(`${tool}.wasm`, { credentials: 'same-origin' }).then((response) => {
        if (!response.ok) throw new Error(`${tool}.wasm: HTTP status ${response.status}`);
        return WebAssembly.compileStreaming(response);
      });
    }
    const factory = self.createTool;
    const job = module.then((m) => ({ factory, module: m }));
    // A failed load is tried again on the next use.
    job.catch(() => compiled.delete(tool));
    compiled.set(tool, job);
  }
  return compiled.get(tool);
}

// Whether compressing `data` gains anything worth its time: deflates a few
// slices spread over it, and keeps compression where they shrink by more
// than 2 %. Random-looking game data, which does not shrink, is stored.
function worthCompressing(data) {
  const SLICE = 16384;
  if (data.length <= 4 * SLICE) return fflate.deflateSync(data, { level: 1 }).length < data.length * 0.98;
  let raw = 0;
  let packed = 0;
  for (let i = 0; i < 4; i++) {
    const at = Math.floor(((data.length - SLICE) * i) / 3);
    const slice = data.subarray(at, at + SLICE);
    raw += slice.length;
    packed += fflate.deflateSync(slice, { level: 1 }).length;
  }
  return packed < raw * 0.98;
}

// The .zip of `files`, in their order; each stored as it is (level 0)
// where compressing it gains nothing.
function makeZip(files) {
  if (typeof fflate === 'undefined') importScripts('fflate.js');
  const entries = {};
  for (const f of files) {
    const data = new Uint8Array(f.data);
    entries[f.name] = [data, { level: worthCompressing(data) ? 6 : 0 }];
  }
  return fflate.zipSync(entries);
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

async function handle(message) {
  const { id } = message;
  if (message.type === 'load') {
    await compile(message.tool);
    self.postMessage({ id, type: 'ready' });
  } else if (message.type === 'zip') {
    const data = makeZip(message.files);
    self.postMessage({ id, type: 'zip', data: data.buffer }, [data.buffer]);
  } else {
    await run(message);
  }
}

self.onmessage = (event) => {
  handle(event.data).catch((e) => {
    self.postMessage({ id: event.data.id, type: 'failed', message: e && e.message ? e.message : String(e) });
  });
};
