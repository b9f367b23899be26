// The page's worker in headless Chromium, with the converters built for
// WebAssembly: each job's exit status, printed lines and written bytes equal
// those of the native build run on the same files in a scratch folder with
// the same relative names; a second run in the same worker starts afresh;
// and the worker asked for nothing but the page's own files.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  foreignRequests,
  launchBrowser,
  nativeDir,
  nativeTool,
  openPage,
  pageDir,
  runNative,
  scratch,
  serve,
  sha256,
  webToolsDir,
  writeFiles,
} from './support.mjs';

const MTIME = 1700000000; // 2023-11-14, seconds

// A pattern that differs in every 16-bit word, so that a byte out of place
// shows.
function pattern(size, seed) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i += 2) bytes.writeUInt16BE(((i >> 1) * 7 + seed) & 0xffff, i);
  return bytes;
}

// An FE piece set of `pieces` pieces of 512 KiB: a 512-byte header (its
// block count and the last-piece flag) and a payload each.
function feSet(prefix, pieces) {
  const files = {};
  for (let n = 1; n <= pieces; n++) {
    const header = Buffer.alloc(512);
    header[0] = 32;
    header[1] = 3;
    header[2] = n === pieces ? 0x00 : 0x40;
    header[8] = 0xaa;
    header[9] = 0xbb;
    header[10] = 6;
    files[`${prefix}.${n}`] = Buffer.concat([header, pattern(524288, n)]);
  }
  return files;
}

const CASES = [
  { name: 'varnok: an FE set of 16 Mbit to MGD2', tool: 'varnok', files: feSet('thor', 4), args: ['in/thor', 'out/MD'] },
  {
    name: 'varnok -n: not interlaced',
    tool: 'varnok',
    files: feSet('thor', 2),
    args: ['-n', 'in/thor', 'out/MD'],
  },
  {
    name: 'tildra: MGD2 files of 24 Mbit to an FE set',
    tool: 'tildra',
    files: { 'GAMEA.038': pattern(1048576, 1), 'GAMEB.038': pattern(1048576, 2), 'GAMEC.038': pattern(1048576, 3) },
    args: ['in/GAME', 'out/game'],
  },
  { name: 'varnok: a missing set fails', tool: 'varnok', files: feSet('thor', 1), args: ['in/odin', 'out/MD'] },
  {
    name: 'tildra: a short MGD2 file fails after the first',
    tool: 'tildra',
    files: { 'GAMEA.018': pattern(1048576, 1), 'GAMEB.018': pattern(1000, 2) },
    args: ['in/GAME', 'out/game'],
  },
];

let server;
let browser;
let session;
let downloads;

before(async () => {
  for (const tool of ['varnok', 'tildra']) {
    assert.ok(fs.existsSync(path.join(webToolsDir, `${tool}.wasm`)), `no ${tool}.wasm in ${webToolsDir}`);
    assert.ok(fs.existsSync(nativeTool(tool)), `no native ${tool} in ${nativeDir}`);
  }
  server = await serve([pageDir, webToolsDir]);
  browser = await launchBrowser();
  downloads = scratch('web-downloads-');
  session = await openPage(browser, server.origin, downloads);
  // One worker for every job, as the page keeps it.
  await session.page.evaluate(() => {
    window.toBase64 = (buffer) => {
      const bytes = new Uint8Array(buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 32768) {
        text += String.fromCharCode(...bytes.subarray(i, i + 32768));
      }
      return btoa(text);
    };
    window.fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer;
    window.testWorker = new Worker('worker.js');
    window.testRun = (job) =>
      new Promise((resolve) => {
        const lines = [];
        window.testWorker.onmessage = (e) => {
          const m = e.data;
          if (m.type === 'line') {
            lines.push([m.stream, m.text]);
            return;
          }
          const outputs = {};
          for (const o of m.outputs || []) outputs[o.name] = window.toBase64(o.data);
          resolve({ type: m.type, status: m.status, message: m.message, lines, outputs });
        };
        window.testWorker.postMessage(job);
      });
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(downloads, { recursive: true, force: true });
});

async function runInWorker(c) {
  const files = Object.entries(c.files).map(([name, bytes]) => ({
    path: `in/${name}`,
    data: Buffer.from(bytes).toString('base64'),
    lastModified: MTIME * 1000,
  }));
  return session.page.evaluate(
    (job) =>
      window.testRun({
        ...job,
        files: job.files.map((f) => ({ ...f, data: window.fromBase64(f.data) })),
      }),
    { id: 1, tool: c.tool, args: c.args, cwd: '/work', outputDir: 'out', files },
  );
}

function hashes(outputs) {
  return Object.fromEntries(Object.entries(outputs).map(([n, b]) => [n, sha256(Buffer.from(b, 'base64'))]));
}

for (const c of CASES) {
  test(c.name, async () => {
    const dir = scratch('web-native-');
    try {
      writeFiles(path.join(dir, 'in'), c.files, MTIME);
      const native = runNative(nativeTool(c.tool), c.args, dir);
      const web = await runInWorker(c);
      assert.equal(web.type, 'done', web.message);
      assert.equal(web.status, native.status);
      const shown = (stream) => web.lines.filter(([s]) => s === stream).map(([, t]) => t);
      // The program's name as it was run: the path natively, the tool's name here.
      const named = (lines) => lines.map((l) => l.replaceAll(nativeTool(c.tool), c.tool));
      assert.deepEqual(shown('out'), named(native.out));
      assert.deepEqual(shown('err'), named(native.err));
      assert.deepEqual(hashes(web.outputs), hashes(native.outputs));
      assert.ok(Object.keys(native.outputs).length > 0 || native.status !== 0, 'the case makes files');
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

test('every run starts from a fresh instance and a fresh file system', async () => {
  const first = await runInWorker(CASES[0]);
  const second = await runInWorker(CASES[0]);
  assert.deepEqual(second, first);
  // Files of the earlier run are gone: the missing set stays missing.
  const failed = await runInWorker({ ...CASES[3], files: {} });
  assert.equal(failed.status, 1);
  assert.deepEqual(failed.outputs, {});
});

test('the worker asked for nothing outside the page origin', () => {
  assert.ok(session.requests.some((u) => u.endsWith('/varnok.wasm')), 'the worker\'s requests are seen');
  assert.deepEqual(foreignRequests(session.requests, server.origin), []);
});
