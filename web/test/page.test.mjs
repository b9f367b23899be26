// The page in headless Chromium, used as a person uses it: real files through
// the file input, the target and the name chosen, Convert, every download
// link clicked. For a table of cases (every layout into every other, a wrong
// input, an ambiguous one, floppy images made of a converted set or of the
// files as they are) the exit status, the commands, lines and error shown and
// the downloaded bytes equal what the native segacopier gives for the same
// files, run here in a scratch folder with the same relative names and
// modification times, in the same time zone (a floppy image dates its files
// in local time). The page's own words differ from the program's in two
// places: a shown command quotes an argument with a blank, and an error
// names the page's control where the program names its option. After
// Convert, the keyboard focus is on the first download, or on the message.
// One screenshot per case goes to the build tree.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  download,
  foreignRequests,
  inPageTerms,
  nativeSegacopier,
  pageAgainstNative,
  runNative,
  scratch,
  screenshotDir,
  sha256,
  skipUnbuilt,
  writeFiles,
  zipHashes,
  zipMethods,
} from './support.mjs';
import { fePayload, KB16, mgd2Data, pieceHeader, pieces, plainImage, UNIT } from './fixtures.mjs';

const MTIME = 1700000000; // 2023-11-14 22:13:20 UTC, seconds
// The time zone of the page and of the native runs: 5 h 30 ahead of UTC, so
// that MTIME falls on another day there. The native run gets it as a POSIX
// rule, which needs no time zone data installed.
const TIMEZONE = 'Asia/Kolkata';
const NATIVE_TZ = 'IST-5:30';
// MTIME as DOS keeps it in a directory entry, in that zone: 2023-11-15 03:43:20.
const DOS_STAMP = { date: ((2023 - 1980) << 9) | (11 << 5) | 15, time: (3 << 11) | (43 << 5) | (20 >> 1) };
const native = nativeSegacopier;
const skip = skipUnbuilt;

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
  controls: {
    '--from fe': '“Read it as: FE piece set, interlaced”',
    '--from fe-n': '“Read it as: FE piece set, not interlaced”',
  },
  phone: true,
});
CASES.push({
  name: 'ambiguous: a set whose order cannot be told',
  files: pieces('noise', NOISE),
  source: 'noise.1',
  to: 'bin',
  ok: false,
  mentions: '--from',
  controls: {
    '--from fe': '“Read it as: FE piece set, interlaced”',
    '--from fe-n': '“Read it as: FE piece set, not interlaced”',
  },
  phone: true,
});
// A set with a gap is refused whole, the missing piece named, as natively.
const GAPPED = pieces('sonic', fePayload(GAME));
delete GAPPED['sonic.2'];
CASES.push({
  name: 'a set with a gap: refused, the missing piece named',
  files: GAPPED,
  source: 'sonic.1',
  to: 'bin',
  ok: false,
  status: 1,
  mentions: 'sonic\\.2 is missing, but in/sonic\\.3 is there',
});
CASES.push({
  name: 'ambiguous, settled with --from fe-n',
  files: pieces('noise', NOISE),
  source: 'noise.1',
  from: 'fe-n',
  to: 'mgd2',
  ok: true,
});

// Floppy images: `convert` is the layout the game is first converted into
// (natively: segacopier convert into set/, then segacopier disk of that set),
// `disk` the sources named to segacopier disk when the files go on the disks
// as they are. `disks` is how many images the plan makes.
CASES.push({
  name: 'FE set on 1.44m floppies, from a plain image',
  ...SOURCES.bin,
  to: 'disk-fe',
  convert: 'fe',
  format: '1.44m',
  ok: true,
  disks: 2,
});
CASES.push({
  name: 'MGD2 files on 720k floppies: refused, 1 MiB fits no 720 KB disk',
  ...SOURCES.bin,
  to: 'disk-mgd2',
  convert: 'mgd2',
  format: '720k',
  ok: false,
  status: 1,
  mentions: 'do not fit on a 720k disk.*--format 1\\.44m',
  controls: { '--format 1.44m': '“Disk format: 1.44 MB (high density)”' },
  phone: true,
});
CASES.push({
  name: 'MGD2 files on 1.44m floppies with a label, from an .smd file',
  ...SOURCES.smd,
  to: 'disk-mgd2',
  convert: 'mgd2',
  format: '1.44m',
  label: 'sonic 2',
  ok: true,
  disks: 2,
  plan: '2 disks of 1.44m, label SONIC 2:',
});
CASES.push({
  name: 'the files as they are: an FE set on 720k floppies, labelled',
  ...SOURCES.fe,
  to: 'disk-files',
  disk: ['in/sonic.1'],
  format: '720k',
  label: 'MD-Games',
  ok: true,
  disks: 3,
  plan: '3 disks of 720k, label MD-GAMES:',
});
CASES.push({
  name: 'the files as they are: a name that is no DOS name is refused',
  files: { 'read me first.txt': Buffer.from('Disk 1 of 1\r\n') },
  source: 'read me first.txt',
  to: 'disk-files',
  disk: ['in/read me first.txt'],
  format: '1.44m',
  ok: false,
  status: 1,
  mentions: 'read me first\\.txt',
});
CASES.push({
  name: 'a label of 12 characters is refused after the conversion',
  ...SOURCES.bin,
  to: 'disk-fe',
  convert: 'fe',
  format: '1.44m',
  label: 'COPIER GAMES',
  ok: false,
  status: 2,
  mentions: 'at most 11',
  controls: { '--label': '“Disk label”' },
});

const isDisk = (c) => c.to.startsWith('disk-');

// A command as it is typed: an argument with a blank in single quotes.
const typed = (args) => args.map((a) => (/[\s']/.test(a) ? `'${a}'` : a)).join(' ');

// The native runs that make what the case asks for, each {args, env}, and
// the modification time the files of a run get before the next one reads
// them: the page dates a converted set as the game.
function nativeSteps(c, dest) {
  if (!isDisk(c)) {
    return [{ args: ['convert', '--verbose', ...(c.from ? ['--from', c.from] : []), '--to', c.to, `in/${c.source}`, `out/${dest}`] }];
  }
  const disk = ['disk', '--format', c.format, ...(c.label ? ['--label', c.label] : []), `out/${dest}`];
  const env = { TZ: NATIVE_TZ };
  if (c.disk) return [{ args: [...disk, ...c.disk], env }];
  return [
    { args: ['convert', '--verbose', '--to', c.convert, `in/${c.source}`, `set/${dest}`], touch: 'set' },
    { args: [...disk, `set/${dest}`], env },
  ];
}

// Runs the steps natively in `dir` until one fails: the last status, the
// lines of every step run, the files in out/.
function runSteps(steps, dir) {
  fs.mkdirSync(path.join(dir, 'set'), { recursive: true });
  const all = { status: 0, out: [], err: [], outputs: {}, ran: 0 };
  for (const step of steps) {
    const r = runNative(native, step.args, dir, step.env);
    all.ran++;
    Object.assign(all, { status: r.status, outputs: r.outputs });
    all.out.push(...r.out);
    all.err.push(...r.err);
    if (r.status !== 0) break;
    if (step.touch) {
      for (const name of fs.readdirSync(path.join(dir, step.touch))) fs.utimesSync(path.join(dir, step.touch, name), MTIME, MTIME);
    }
  }
  return all;
}

// The date and time of the first file (not the label) in the root folder of
// a FAT12 image, read from the boot sector's fields.
function firstFileStamp(image) {
  const sector = image.readUInt16LE(11);
  const root = (image.readUInt16LE(14) + image[16] * image.readUInt16LE(22)) * sector;
  for (let at = root; image[at] !== 0; at += 32) {
    if (!(image[at + 11] & 0x08)) return { date: image.readUInt16LE(at + 24), time: image.readUInt16LE(at + 22) };
  }
  return null;
}

// ---------------------------------------------------------------------------

let session;

describe('the page against the native segacopier', { skip }, () => {
  const rig = pageAgainstNative('web-downloads-');

  // Opens the page afresh and gives it the case's files, as they are on disk.
  async function load(c, dir) {
    session = await rig.open();
    const width = c.phone ? 390 : 1000;
    await session.page.setViewport({ width, height: 900 });
    await session.page.emulateTimezone(TIMEZONE);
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
        assert.equal(await page.$eval('#disk-fields', (f) => f.hidden), !isDisk(c));
        if (isDisk(c)) {
          await page.select('#format', c.format);
          await page.type('#label', c.label || '');
        }
        const dest = await page.$eval('#dest', (i) => i.value);
        assert.notEqual(dest, '', 'a name is proposed');
        await page.click('#convert');
        await page.waitForFunction(() => document.querySelector('#status').dataset.exit !== undefined);

        const steps = nativeSteps(c, dest);
        const want = runSteps(steps, dir);
        const shown = await page.evaluate(() => ({
          exit: document.querySelector('#status').dataset.exit,
          status: document.querySelector('#status').textContent,
          error: document.querySelector('#error').textContent,
          cmd: [...document.querySelectorAll('#log span.cmd')].map((s) => s.textContent.replace(/\n$/, '')),
          out: [...document.querySelectorAll('#log span:not(.err):not(.cmd)')].map((s) => s.textContent.replace(/\n$/, '')),
          err: [...document.querySelectorAll('#log span.err')].map((s) => s.textContent.replace(/\n$/, '')),
          links: [...document.querySelectorAll('#downloads a')].map((a) => a.download),
          info: document.querySelector('#info').textContent,
          focus: document.activeElement.download || document.activeElement.id,
        }));
        await page.screenshot({ path: path.join(screenshotDir, `${c.name.replace(/[^a-z0-9]+/gi, '-')}.png`), fullPage: true });

        assert.equal(want.status === 0, c.ok, `the native run: ${want.err.join(' / ')}`);
        if (c.status !== undefined) assert.equal(want.status, c.status);
        if (c.mentions) assert.match(want.err.join('\n'), new RegExp(c.mentions));
        if (c.plan) assert.equal(want.out.find((l) => /^\d+ disks? of/.test(l)), c.plan);
        // The page says what it ran: the same commands as the native runs.
        assert.deepEqual(shown.cmd, steps.slice(0, want.ran).map((s) => `$ segacopier ${typed(s.args)}`));
        assert.equal(shown.exit, String(want.status));
        assert.match(shown.status, new RegExp(`exit status ${want.status}`));
        assert.deepEqual(shown.out, want.out);
        assert.deepEqual(shown.err, want.err);
        if (want.status !== 0) {
          assert.equal(shown.error, inPageTerms(want.err.join('\n'), c.controls));
          if (c.controls) assert.doesNotMatch(shown.error, /--(from|format) /);
        }
        assert.equal(shown.focus, shown.links[0] || 'error');

        // What info tells of the source: the native report's digests.
        const info = runNative(native, ['info', '--json', `in/${c.source}`], dir);
        const report = JSON.parse(info.out.join('\n'))[0];
        for (const key of ['crc32', 'sha1']) if (report[key]) assert.ok(shown.info.includes(report[key]), key);

        const names = Object.keys(want.outputs);
        assert.deepEqual(shown.links.filter((n) => !n.endsWith('.zip') || names.includes(n)), names);
        const got = {};
        for (const name of names) {
          got[name] = sha256(await download(session, rig.downloads, `#downloads a[download="${name}"]`));
        }
        const expected = Object.fromEntries(names.map((n) => [n, sha256(want.outputs[n])]));
        assert.deepEqual(got, expected);
        if (isDisk(c) && c.ok) {
          assert.deepEqual(names, Array.from({ length: c.disks }, (_, i) => `${dest}-${i + 1}.img`));
          // The files are dated in the page's time zone, as natively.
          assert.deepEqual(firstFileStamp(want.outputs[names[0]]), DOS_STAMP);
        }
        if (names.length > 1) {
          const zip = await download(session, rig.downloads, `#downloads a[download="${dest}.zip"]`);
          assert.deepEqual(zipHashes(zip), expected);
        }
        assert.deepEqual(session.errors, []);
        assert.deepEqual(foreignRequests(session.requests, rig.server.origin), []);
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
      // The keyboard is on the result: the download link of the output.
      const link = await page.evaluate(() => document.activeElement.closest('#downloads') && document.activeElement.download);
      assert.equal(link, await page.$eval('#dest', (i) => i.value));
      await session.page.close();
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('no request left the page origin, and the page said files are not uploaded', async () => {
    session = await rig.open();
    const said = await session.page.$eval('.private', (p) => p.textContent);
    assert.match(said, /Nothing is uploaded/);
    await session.page.waitForFunction(() => document.querySelector('#ready').dataset.state);
    assert.ok(rig.server.served.includes('/segacopier.wasm'), 'the program was loaded from the page origin');
    assert.deepEqual(foreignRequests(session.requests, rig.server.origin), []);
    // Its icon is inside the page: no favicon.ico is asked for.
    assert.match(await session.page.$eval('link[rel="icon"]', (l) => l.href), /^data:image\/svg\+xml,/);
    assert.ok(!rig.server.served.includes('/favicon.ico'), 'favicon.ico was asked for');
    assert.deepEqual(session.errors, []);
    await session.page.close();
  });

  // Opens the page and gives it the files `files` ({name: bytes}), written
  // into dir/in: the session.
  async function pick(dir, files) {
    writeFiles(path.join(dir, 'in'), files, MTIME);
    session = await rig.open();
    await session.page.setViewport({ width: 1000, height: 900 });
    await session.page.$('#files').then((input) => input.uploadFile(...Object.keys(files).map((n) => path.join(dir, 'in', n))));
    await session.page.waitForFunction(() => document.querySelector('#info .source, #info .findings'));
    return session.page;
  }

  test('the converter is loaded as the page opens, and converts once the network is gone', async () => {
    const dir = scratch('web-offline-');
    try {
      session = await rig.open();
      const { page } = session;
      await page.waitForFunction(() => document.querySelector('#ready').dataset.state, { timeout: 30000 });
      assert.equal(await page.$eval('#ready', (p) => p.dataset.state), 'ready');
      assert.match(await page.$eval('#ready', (p) => p.textContent), /ready.*works offline/);
      assert.ok(rig.server.served.includes('/segacopier.wasm'), 'the program was loaded before any file was chosen');
      const servedBefore = rig.server.served.length;
      await page.setOfflineMode(true);
      writeFiles(path.join(dir, 'in'), { 'game.bin': GAME }, MTIME);
      await page.$('#files').then((input) => input.uploadFile(path.join(dir, 'in', 'game.bin')));
      await page.waitForFunction(() => document.querySelector('#info .source'));
      await page.select('#to', 'smd');
      await page.click('#convert');
      await page.waitForFunction(() => document.querySelector('#status').dataset.exit !== undefined);
      assert.equal(await page.$eval('#status', (s) => s.dataset.exit), '0');
      const want = runNative(native, ['convert', '--verbose', '--to', 'smd', 'in/game.bin', 'out/game.smd'], dir);
      const got = await download(session, rig.downloads, '#downloads a[download="game.smd"]');
      assert.equal(sha256(got), sha256(want.outputs['game.smd']));
      assert.equal(rig.server.served.length, servedBefore, `asked for ${rig.server.served.slice(servedBefore)}`);
      await page.close();
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('the .zip is made only when asked for, with pieces that do not shrink stored', async () => {
    const dir = scratch('web-zip-');
    try {
      // 16 Mbit: its first 8 Mbit zeros past the header (MGD2 file A
      // shrinks to almost nothing), its second random bytes (file B does
      // not shrink).
      const game = plainImage(2 * UNIT, 'ZIP TEST');
      game.fill(0, 0x200, UNIT);
      let x = 2463534242;
      for (let i = UNIT; i < 2 * UNIT; i += 4) {
        x ^= x << 13;
        x ^= x >>> 17;
        x ^= x << 5;
        game.writeUInt32LE(x >>> 0, i);
      }
      const page = await pick(dir, { 'zip.bin': game });
      await page.select('#to', 'mgd2');
      await page.click('#convert');
      await page.waitForFunction(() => document.querySelector('#status').dataset.exit !== undefined);
      const want = runNative(native, ['convert', '--verbose', '--to', 'mgd2', 'in/zip.bin', 'out/ZIP'], dir);
      assert.deepEqual(Object.keys(want.outputs), ['ZIPA.018', 'ZIPB.018']);
      const link = '#downloads a[download="ZIP.zip"]';
      assert.equal(await page.$eval(link, (a) => a.getAttribute('href')), '#', 'no .zip made before it is asked for');
      const zip = await download(session, rig.downloads, link);
      assert.match(await page.$eval(link, (a) => a.href), /^blob:/);
      assert.deepEqual(zipHashes(zip), Object.fromEntries(Object.entries(want.outputs).map(([n, b]) => [n, sha256(b)])));
      assert.deepEqual(zipMethods(zip), { 'ZIPA.018': 8, 'ZIPB.018': 0 });
      assert.deepEqual(session.errors, []);
      await page.close();
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test("info's warnings name the page's controls, not the program's options", async () => {
    const dir = scratch('web-info-');
    try {
      // The size of an .smd file, but "SEGA" at 0x100 of the bytes as stored.
      const odd = Buffer.alloc(512 + 8 * KB16);
      odd.write('SEGA MEGA DRIVE ', 0x100, 'latin1');
      const page = await pick(dir, { 'odd.bin': odd });
      const want = runNative(native, ['info', 'in/odd.bin'], dir);
      assert.match(want.err.join('\n'), /give --from smd to read it as one/);
      // The program's messages, below the report.
      const said = await page.$eval('#info > p.findings', (p) => p.textContent);
      assert.match(said, /give “Read it as: \.smd file” to read it as one/);
      assert.doesNotMatch(said, /--from/);
      await page.close();
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('of several files the game is chosen by what info finds, and the same file can be chosen again', async () => {
    const dir = scratch('web-pick-');
    try {
      // By name notes.txt comes first; info finds a game header in rom.bin.
      const page = await pick(dir, { 'notes.txt': Buffer.from('Disk 1 of 1\n'), 'rom.bin': plainImage(UNIT, 'PICK TEST') });
      assert.equal(await page.$eval('#source', (s) => s.value), 'rom.bin');
      assert.equal(await page.$eval('#dest', (i) => i.value), 'ROM');
      // The input is emptied, so that choosing the same file again reads it again.
      assert.equal(await page.$eval('#files', (i) => `${i.value}|${i.files.length}`), '|0');
      await page.$eval('#info .source', (s) => {
        s.dataset.old = 'yes';
      });
      await page.$('#files').then((input) => input.uploadFile(path.join(dir, 'in', 'rom.bin')));
      await page.waitForFunction(() => document.querySelector('#info .source:not([data-old])'));
      assert.equal(await page.$eval('#source', (s) => s.value), 'rom.bin');
      await page.close();
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
