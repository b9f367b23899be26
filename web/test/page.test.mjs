// The page in headless Chromium, used as a person uses it: real files through
// the file input, the target and the name chosen, Convert, every download
// link clicked. For a table of cases (every layout into every other, a wrong
// input, an ambiguous one) the exit status, the lines and the error shown and
// the downloaded bytes equal what the native segacopier gives for the same
// files, run here in a scratch folder with the same relative names and
// modification times. One screenshot per case goes to the build tree.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  download,
  foreignRequests,
  launchBrowser,
  nativeTool,
  openPage,
  pageDir,
  runNative,
  scratch,
  screenshotDir,
  serve,
  sha256,
  writeFiles,
  zipHashes,
} from './support.mjs';

const MTIME = 1700000000; // 2023-11-14, seconds
const native = nativeTool('segacopier');
const built = fs.existsSync(path.join(pageDir, 'segacopier.wasm'));
const skip = !built && !fs.existsSync(native) ? 'segacopier is not built (neither the page nor natively)' : false;

// ---------------------------------------------------------------------------
// Fixtures, written from the byte rules of each layout

const KB16 = 16384;
const UNIT = 1048576;

function text(bytes, at, s) {
  bytes.write(s, at, 'latin1');
}

// A plain image of `size` bytes with a game header whose checksum is right,
// and a pattern that differs in every 16-bit word after it.
function plainImage(size, title) {
  const p = Buffer.alloc(size);
  for (let i = 0x200; i + 1 < size; i += 2) p.writeUInt16BE(((i * 2654435761) >>> 16) & 0xffff, i);
  text(p, 0x100, 'SEGA MEGA DRIVE ');
  text(p, 0x110, '(C)TEST 2024.JAN');
  text(p, 0x120, title.padEnd(48));
  text(p, 0x150, title.padEnd(48));
  text(p, 0x180, 'GM 00001009-00');
  text(p, 0x190, 'J'.padEnd(16));
  p.writeUInt32BE(0, 0x1a0);
  p.writeUInt32BE(size - 1, 0x1a4);
  text(p, 0x1f0, 'JUE'.padEnd(16));
  let sum = 0;
  for (let i = 0x200; i < size; i += 2) sum = (sum + p.readUInt16BE(i)) & 0xffff;
  p.writeUInt16BE(sum, 0x18e);
  return p;
}

const pad = (p, grain) => Buffer.concat([p, Buffer.alloc((grain - (p.length % grain)) % grain)]);

// Every 16 KiB block: its odd-address bytes, then its even-address bytes.
function fePayload(plain) {
  const p = pad(plain, KB16);
  const fe = Buffer.alloc(p.length);
  for (let k = 0; k < p.length; k += KB16) {
    for (let i = 0; i < KB16 / 2; i++) {
      fe[k + i] = p[k + 2 * i + 1];
      fe[k + KB16 / 2 + i] = p[k + 2 * i];
    }
  }
  return fe;
}

// Every 8M unit: its odd-address bytes, then its even-address bytes.
function mgd2Data(plain) {
  const p = pad(plain, UNIT);
  const m = Buffer.alloc(p.length);
  for (let u = 0; u < p.length; u += UNIT) {
    for (let j = 0; j < UNIT / 2; j++) {
      m[u + j] = p[u + 2 * j + 1];
      m[u + UNIT / 2 + j] = p[u + 2 * j];
    }
  }
  return m;
}

function pieceHeader(payloadBytes, last) {
  const h = Buffer.alloc(512);
  h[0] = (payloadBytes / KB16) & 0xff;
  h[1] = 0x03;
  h[2] = last ? 0x00 : 0x40;
  h[8] = 0xaa;
  h[9] = 0xbb;
  h[10] = 0x06;
  return h;
}

function pieces(prefix, payload) {
  const files = {};
  const count = Math.ceil(payload.length / 524288);
  for (let n = 0; n < count; n++) {
    const part = payload.subarray(n * 524288, (n + 1) * 524288);
    files[`${prefix}.${n + 1}`] = Buffer.concat([pieceHeader(part.length, n === count - 1), part]);
  }
  return files;
}

// The 12 Mbit game in every layout: MGD2 and the non-interlaced set hold
// whole 8M units, so theirs is the game padded to 16 Mbit.
const GAME = plainImage(12 * 131072, 'WEB PAGE TEST GAME');
const SOURCES = {
  bin: { files: { 'sonic.bin': GAME }, source: 'sonic.bin' },
  smd: { files: { 'sonic.smd': Buffer.concat([pieceHeader(GAME.length, true), fePayload(GAME)]) }, source: 'sonic.smd' },
  fe: { files: pieces('sonic', fePayload(GAME)), source: 'sonic.1' },
  'fe-n': { files: pieces('sonic', mgd2Data(GAME)), source: 'sonic.1' },
  mgd2: {
    files: { 'SONICA.018': mgd2Data(GAME).subarray(0, UNIT), 'SONICB.018': mgd2Data(GAME).subarray(UNIT) },
    source: 'SONICA.018',
  },
};
const LAYOUTS = Object.keys(SOURCES);

// A set without "SEGA" anywhere: its order cannot be told.
const NOISE = Buffer.alloc(UNIT);
for (let i = 0; i < NOISE.length; i++) NOISE[i] = (i * 31 + (i >> 9)) & 0xff;

const CASES = [];
for (const from of LAYOUTS) {
  for (const to of LAYOUTS) {
    if (from !== to) CASES.push({ name: `${from} to ${to}`, ...SOURCES[from], to, ok: true });
  }
}
CASES.push({
  name: 'wrong input: a piece whose payload is no whole number of blocks',
  files: { 'bad.1': Buffer.concat([pieceHeader(KB16, true), Buffer.alloc(10000, 0x11)]) },
  source: 'bad.1',
  to: 'bin',
  ok: false,
  phone: true,
});
CASES.push({
  name: 'ambiguous: a set whose order cannot be told',
  files: pieces('noise', NOISE),
  source: 'noise.1',
  to: 'bin',
  ok: false,
  mentions: '--from',
  phone: true,
});
CASES.push({
  name: 'ambiguous, settled with --from fe-n',
  files: pieces('noise', NOISE),
  source: 'noise.1',
  from: 'fe-n',
  to: 'mgd2',
  ok: true,
});

// ---------------------------------------------------------------------------

let server;
let browser;
let session;
let downloads;

describe('the page against the native segacopier', { skip }, () => {
  before(async () => {
    assert.ok(built, `no segacopier.wasm in ${pageDir}`);
    assert.ok(fs.existsSync(native), `no native segacopier at ${native}`);
    fs.mkdirSync(screenshotDir, { recursive: true });
    server = await serve([pageDir]);
    browser = await launchBrowser();
    downloads = scratch('web-downloads-');
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    if (downloads) fs.rmSync(downloads, { recursive: true, force: true });
  });

  // Opens the page afresh and gives it the case's files, as they are on disk.
  async function load(c, dir) {
    session = await openPage(browser, server.origin, downloads);
    const width = c.phone ? 390 : 1000;
    await session.page.setViewport({ width, height: 900 });
    const input = await session.page.$('#files');
    await input.uploadFile(...Object.keys(c.files).map((n) => path.join(dir, 'in', n)));
    await session.page.waitForFunction(() => document.querySelector('#info .source, #info .findings'));
    return session;
  }

  for (const c of CASES) {
    test(c.name, async () => {
      const dir = scratch('web-case-');
      try {
        writeFiles(path.join(dir, 'in'), c.files, MTIME);
        const { page } = await load(c, dir);
        if (Object.keys(c.files).length > 1) assert.equal(await page.$eval('#source', (s) => s.value), c.source);
        await page.select('#from', c.from || '');
        await page.select('#to', c.to);
        const dest = await page.$eval('#dest', (i) => i.value);
        assert.notEqual(dest, '', 'a name is proposed');
        await page.click('#convert');
        await page.waitForFunction(() => document.querySelector('#status').dataset.exit !== undefined);

        const args = ['convert', '--verbose', ...(c.from ? ['--from', c.from] : []), '--to', c.to];
        const want = runNative(native, [...args, `in/${c.source}`, `out/${dest}`], dir);
        const shown = await page.evaluate(() => ({
          exit: document.querySelector('#status').dataset.exit,
          status: document.querySelector('#status').textContent,
          error: document.querySelector('#error').textContent,
          out: [...document.querySelectorAll('#log span:not(.err)')].map((s) => s.textContent.replace(/\n$/, '')),
          err: [...document.querySelectorAll('#log span.err')].map((s) => s.textContent.replace(/\n$/, '')),
          links: [...document.querySelectorAll('#downloads a')].map((a) => a.download),
          info: document.querySelector('#info').textContent,
        }));
        await page.screenshot({ path: path.join(screenshotDir, `${c.name.replace(/[^a-z0-9]+/gi, '-')}.png`), fullPage: true });

        assert.equal(want.status === 0, c.ok, `the native run: ${want.err.join(' / ')}`);
        if (c.mentions) assert.match(want.err.join('\n'), new RegExp(c.mentions));
        assert.equal(shown.exit, String(want.status));
        assert.match(shown.status, new RegExp(`exit status ${want.status}`));
        assert.deepEqual(shown.out, want.out);
        assert.deepEqual(shown.err, want.err);
        if (want.status !== 0) assert.equal(shown.error, want.err.join('\n'));

        // What info tells of the source: the native report's digests.
        const info = runNative(native, ['info', '--json', `in/${c.source}`], dir);
        const report = JSON.parse(info.out.join('\n'))[0];
        for (const key of ['crc32', 'sha1']) if (report[key]) assert.ok(shown.info.includes(report[key]), key);

        const names = Object.keys(want.outputs);
        assert.deepEqual(shown.links.filter((n) => !n.endsWith('.zip') || names.includes(n)), names);
        const got = {};
        for (const name of names) {
          got[name] = sha256(await download(session, downloads, `#downloads a[download="${name}"]`));
        }
        const expected = Object.fromEntries(names.map((n) => [n, sha256(want.outputs[n])]));
        assert.deepEqual(got, expected);
        if (names.length > 1) {
          const zip = await download(session, downloads, `#downloads a[download="${dest}.zip"]`);
          assert.deepEqual(zipHashes(zip), expected);
        }
        assert.deepEqual(session.errors, []);
        assert.deepEqual(foreignRequests(session.requests, server.origin), []);
        await session.page.close();
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }

  test('the page can be used with the keyboard alone', async () => {
    const c = CASES[0];
    const dir = scratch('web-keys-');
    try {
      writeFiles(path.join(dir, 'in'), c.files, MTIME);
      const { page } = await load(c, dir);
      // From the file input, Tab reaches the details of the report, then
      // walks the form in order: read as, make, name.
      await page.focus('#files');
      const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
      const order = [];
      for (let i = 0; i < 4; i++) {
        await page.keyboard.press('Tab');
        order.push(await focused());
      }
      assert.deepEqual(order, ['SUMMARY', 'from', 'to', 'dest']);
      await page.focus('#to');
      await page.keyboard.press('Home');
      assert.equal(await page.$eval('#to', (s) => s.value), 'bin');
      await page.focus('#dest');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('#status').dataset.exit !== undefined);
      assert.equal(await page.$eval('#status', (s) => s.dataset.exit), '0');
      // The download links come next in the Tab order.
      let link = null;
      for (let i = 0; i < 4 && !link; i++) {
        await page.keyboard.press('Tab');
        link = await page.evaluate(() => document.activeElement.closest('#downloads') && document.activeElement.download);
      }
      assert.equal(link, await page.$eval('#dest', (i) => i.value));
      await session.page.close();
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('no request left the page origin, and the page said files are not uploaded', async () => {
    session = await openPage(browser, server.origin, downloads);
    const said = await session.page.$eval('.private', (p) => p.textContent);
    assert.match(said, /Nothing is uploaded/);
    assert.ok(server.served.includes('/segacopier.wasm'), 'the program was loaded from the page origin');
    assert.deepEqual(foreignRequests(session.requests, server.origin), []);
    await session.page.close();
  });
});
