// The web page's report for bench/run.sh: the size of the page's files as a
// server sends them gzipped, and the time of a 24 Mbit conversion (a plain
// image to MGD2 files) in headless Chromium, from the click on Convert to the
// shown exit status, against the native segacopier on the same file.
// Usage: node web/bench.mjs [RUNS]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { plainImage } from './test/fixtures.mjs';
import { launchBrowser, nativeTool, openPage, pageDir, scratch, serve, writeFiles } from './test/support.mjs';

const runs = Number(process.argv[2] || 5);
const native = nativeTool('segacopier');
if (!fs.existsSync(path.join(pageDir, 'segacopier.wasm')) || !fs.existsSync(native)) {
  console.log(`web page: not built (${pageDir}, ${native}); scripts/ci-web.sh builds both`);
  process.exit(0);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// --- size ------------------------------------------------------------------

console.log('| page file | bytes | gzipped (level 9) |');
console.log('|---|---|---|');
let raw = 0;
let packed = 0;
for (const name of fs.readdirSync(pageDir).sort()) {
  const bytes = fs.readFileSync(path.join(pageDir, name));
  const gz = zlib.gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  packed += gz;
  console.log(`| \`${name}\` | ${bytes.length} | ${gz} |`);
}
console.log(`| all | ${raw} | ${packed} (${(packed / 1024).toFixed(1)} KiB) |`);
console.log();

// --- speed -----------------------------------------------------------------

const dir = scratch('web-bench-');
const args = ['convert', '--to', 'mgd2', '--force', 'in/game.bin', 'out/GAME'];
try {
  writeFiles(path.join(dir, 'in'), { 'game.bin': plainImage(24 * 131072, 'BENCH') }, 1700000000);
  fs.mkdirSync(path.join(dir, 'out'));
  const nativeTimes = [];
  for (let i = 0; i <= runs; i++) {
    const t0 = process.hrtime.bigint();
    const r = spawnSync(native, args, { cwd: dir });
    const t = Number(process.hrtime.bigint() - t0) / 1e6;
    if (r.status !== 0) throw new Error(`native segacopier: ${r.stderr}`);
    if (i > 0) nativeTimes.push(t); // the first run warms the caches
  }

  const server = await serve([pageDir]);
  const browser = await launchBrowser();
  const browserTimes = [];
  try {
    const session = await openPage(browser, server.origin, dir);
    const { page } = session;
    await (await page.$('#files')).uploadFile(path.join(dir, 'in', 'game.bin'));
    await page.waitForFunction(() => document.querySelector('#info .source, #info .findings'));
    await page.select('#to', 'mgd2');
    for (let i = 0; i <= runs; i++) {
      const t = await page.evaluate(
        () =>
          new Promise((resolve) => {
            const status = document.querySelector('#status');
            const t0 = performance.now();
            const watch = new MutationObserver(() => {
              if (status.dataset.exit === undefined) return;
              watch.disconnect();
              resolve(status.dataset.exit === '0' ? performance.now() - t0 : -1);
            });
            watch.observe(status, { attributes: true });
            document.querySelector('#convert').click();
          }),
      );
      if (t < 0) throw new Error('the conversion in the page failed');
      if (i > 0) browserTimes.push(t); // the first run compiles the module
    }
  } finally {
    await browser.close();
    await server.close();
  }
  const b = median(browserTimes);
  const n = median(nativeTimes);
  console.log('| 24 Mbit plain image to MGD2 files | median ms | ratio |');
  console.log('|---|---|---|');
  console.log(`| native segacopier | ${n.toFixed(1)} | 1.00 |`);
  console.log(`| the page in headless Chromium (click to status) | ${b.toFixed(1)} | ${(b / n).toFixed(2)} |`);
  console.log(`(${runs} runs each after one warm-up; the page's time includes copying the file into the`);
  console.log(" program's memory, a fresh instance and the outputs' way back; the .zip is made only when asked for.)");
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
