// Floppy images as the page's source, in headless Chromium: the images of
// one game (made by the native `segacopier disk` of a generated game) are
// passed to the program together, in number order, as on the command line
// (`segacopier convert GAME-1.img GAME-2.img ... DEST`); "Read it as:
// floppy images" passes --from disk; images that hold several games offer
// the choice that --game NAME makes; a run the program refuses is shown as
// a failure with its message. The commands shown, the exit status and the
// downloaded bytes equal the native program's on the same files, and the
// converted game equals the generated one.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import {
  download,
  inScratch,
  nativeSegacopier,
  pageAgainstNative,
  runNative,
  screenshotDir,
  sha256,
  skipUnbuilt,
  writeFiles,
} from './support.mjs';
import { plainImage, UNIT } from './fixtures.mjs';

const MTIME = 1700000000;
const native = nativeSegacopier;
const skip = skipUnbuilt;

// 12 Mbit: an FE set of three pieces, on two 1.44 MB disks (two pieces
// fill one). 40 Mbit: ten pieces, one on each 720 KB disk.
const GAME = plainImage(12 * 131072, 'FLOPPY TEST GAME');
const BIG = plainImage(5 * UNIT, 'TEN DISK GAME');
const ALPHA = plainImage(4 * 131072, 'ALPHA');
const BETA = plainImage(8 * 131072, 'BETA');

// The floppy images `segacopier disk --format FORMAT` writes under the name
// OUT of the games `games` ({prefix: plain image}), each converted into an
// FE set first: {name: bytes}.
function makeDisks(out, format, games) {
  return inScratch('web-disks-', async (dir) => {
    fs.mkdirSync(path.join(dir, 'set'));
    const sets = [];
    for (const [prefix, plain] of Object.entries(games)) {
      writeFiles(path.join(dir, 'in'), { [`${prefix}.bin`]: plain }, MTIME);
      const c = runNative(native, ['convert', '--to', 'fe', `in/${prefix}.bin`, `set/${prefix}`], dir);
      assert.equal(c.status, 0, c.err.join('\n'));
      sets.push(`set/${prefix}`);
    }
    const d = runNative(native, ['disk', '--format', format, `out/${out}`, ...sets], dir, { TZ: 'UTC0' });
    assert.equal(d.status, 0, d.err.join('\n'));
    return d.outputs;
  });
}

let disks; // the fixtures, made once: {two, ten, both}

describe('floppy images on the page', { skip }, () => {
  const rig = pageAgainstNative('web-floppy-downloads-');
  before(async () => {
    disks = {
      two: await makeDisks('GAME', '1.44m', { GAME }),
      ten: await makeDisks('GAME', '720k', { GAME: BIG }),
      both: await makeDisks('TWO', '1.44m', { ALPHA, BETA }),
    };
    assert.deepEqual(Object.keys(disks.two), ['GAME-1.img', 'GAME-2.img']);
    assert.equal(Object.keys(disks.ten).length, 10);
    assert.deepEqual(Object.keys(disks.both), ['TWO-1.img', 'TWO-2.img']);
  });

  // Opens the page and gives it `files` ({name: bytes}, written into
  // dir/in), in the order `order` (names) when given: the session.
  async function pick(dir, files, order = Object.keys(files)) {
    writeFiles(path.join(dir, 'in'), files, MTIME);
    const session = await rig.open();
    await session.page.setViewport({ width: 1000, height: 900 });
    const input = await session.page.$('#files');
    await input.uploadFile(...order.map((n) => path.join(dir, 'in', n)));
    await session.page.waitForFunction(() => document.querySelector('#info .source, #info .findings'));
    return session;
  }

  // Clicks Convert and waits for the end: what the page shows.
  async function convert(session, name) {
    const { page } = session;
    await page.click('#convert');
    await page.waitForFunction(() => document.querySelector('#status').dataset.exit !== undefined);
    await page.screenshot({ path: path.join(screenshotDir, `floppy-${name}.png`), fullPage: true });
    return page.evaluate(() => ({
      exit: document.querySelector('#status').dataset.exit,
      status: document.querySelector('#status').textContent,
      error: document.querySelector('#error').textContent,
      cmd: [...document.querySelectorAll('#log span.cmd')].map((s) => s.textContent.replace(/\n$/, '')),
      out: [...document.querySelectorAll('#log span:not(.err):not(.cmd)')].map((s) => s.textContent.replace(/\n$/, '')),
      err: [...document.querySelectorAll('#log span.err')].map((s) => s.textContent.replace(/\n$/, '')),
      links: [...document.querySelectorAll('#downloads a')].map((a) => a.download),
    }));
  }

  // The page's run against the native one of `args` in `dir`: the same
  // command, status, lines and files; the files' hashes.
  async function compare(session, shown, args, dir) {
    fs.rmSync(path.join(dir, 'out'), { recursive: true, force: true });
    const want = runNative(native, args, dir);
    assert.deepEqual(shown.cmd, [`$ segacopier ${args.join(' ')}`]);
    assert.equal(shown.exit, String(want.status));
    assert.deepEqual(shown.out, want.out);
    assert.deepEqual(shown.err, want.err);
    const names = Object.keys(want.outputs);
    assert.deepEqual(shown.links.filter((n) => !n.endsWith('.zip')), names);
    const got = {};
    for (const name of names) got[name] = sha256(await download(session, rig.downloads, `#downloads a[download="${name}"]`));
    assert.deepEqual(got, Object.fromEntries(names.map((n) => [n, sha256(want.outputs[n])])));
    return want;
  }

  test('which files are floppy images, and how images make one sequence in number order', async () => {
    const session = await rig.open();
    try {
      const sequences = [
        [['D-10.img', 'D-9.img', 'D-1.img', 'D-2.img'], [['D-1.img', 'D-2.img', 'D-9.img', 'D-10.img']]],
        [['a-02.img', 'a-01.img', 'a-10.img'], [['a-01.img', 'a-02.img', 'a-10.img']]],
        [['DSKA0001.IMG', 'DSKA0000.IMG'], [['DSKA0000.IMG', 'DSKA0001.IMG']]],
        [['a-1.img', 'b-2.img'], [['a-1.img'], ['b-2.img']]],
        [['b-1.img', 'a-2.img', 'a-1.img'], [['a-1.img', 'a-2.img'], ['b-1.img']]],
        [['GAME-1.img', 'GAME-1.ima'], [['GAME-1.ima'], ['GAME-1.img']]],
        [['GAME.img', 'OTHER.img'], [['GAME.img'], ['OTHER.img']]],
      ];
      for (const [names, want] of sequences) {
        assert.deepEqual(await session.page.evaluate((n) => floppySequences(n), names), want, names.join(' '));
      }

      // A boot sector as FAT12 floppies carry it, and its variants.
      const boot = (edit = () => {}) => {
        const b = Buffer.alloc(1474560);
        b.set([0xeb, 0x3c, 0x90], 0);
        b.writeUInt16LE(512, 11);
        b[510] = 0x55;
        b[511] = 0xaa;
        edit(b);
        return b;
      };
      const cases = [
        ['a boot sector', 'disk.dat', boot(), true],
        ['a near jump (0xE9)', 'disk.dat', boot((b) => b.set([0xe9, 0x00, 0x00], 0)), true],
        ['sectors of 128 bytes', 'disk.dat', boot((b) => b.writeUInt16LE(128, 11)), true],
        ['sectors of 4096 bytes', 'disk.dat', boot((b) => b.writeUInt16LE(4096, 11)), true],
        ['no 0x55 0xAA', 'disk.dat', boot((b) => (b[511] = 0)), false],
        ['a short jump without 0x90', 'disk.dat', boot((b) => (b[2] = 0)), false],
        ['no jump', 'disk.dat', boot((b) => (b[0] = 0)), false],
        ['sectors of 1000 bytes', 'disk.dat', boot((b) => b.writeUInt16LE(1000, 11)), false],
        ['sectors of 8192 bytes', 'disk.dat', boot((b) => b.writeUInt16LE(8192, 11)), false],
        ['shorter than a sector', 'disk.dat', Buffer.alloc(100), false],
        ['named .img', 'GAME-1.img', Buffer.alloc(100), true],
        ['named .IMA', 'GAME-1.IMA', Buffer.alloc(100), true],
      ];
      for (const [what, name, bytes, want] of cases) {
        const got = await session.page.evaluate((n, b) => isFloppy(n, new Uint8Array(b).buffer), name, [...bytes]);
        assert.equal(got, want, what);
      }
    } finally {
      await session.page.close();
    }
  });

  test("every image of the game's sequence is read, in number order, and the game comes out whole", async () => {
    for (const [what, files] of [
      ['two 1.44 MB images', disks.two],
      ['ten 720 KB images', disks.ten],
    ]) {
      await inScratch('web-floppy-', async (dir) => {
        // Chosen last image first: the order given says nothing.
        const session = await pick(dir, files, Object.keys(files).reverse());
        const { page } = session;
        const images = Object.keys(files).sort((a, b) => Number(/-(\d+)\./.exec(a)[1]) - Number(/-(\d+)\./.exec(b)[1]));
        // One source: the sequence, named in the report as the program names it.
        assert.equal(await page.$eval('#source-field', (f) => f.hidden), true, what);
        assert.deepEqual(await page.$$eval('#info h3', (h) => h.map((e) => e.textContent)), [`${images.join(', ')}: GAME`]);
        assert.equal(await page.$eval('#game-field', (f) => f.hidden), true, what);
        await page.select('#to', 'bin');
        assert.equal(await page.$eval('#dest', (i) => i.value), 'GAME.bin');
        const shown = await convert(session, what.replace(/\W+/g, '-'));
        const args = ['convert', '--verbose', '--to', 'bin', ...images.map((n) => `in/${n}`), 'out/GAME.bin'];
        const want = await compare(session, shown, args, dir);
        assert.equal(want.status, 0, want.err.join('\n'));
        assert.match(shown.status, /^Finished \(exit status 0\)/);
        const plain = what.startsWith('two') ? GAME : BIG;
        assert.equal(sha256(want.outputs['GAME.bin']), sha256(plain), 'the game is whole');
        assert.deepEqual(session.errors, []);
        await page.close();
      });
    }
  });

  test('"Read it as: floppy images" passes --from disk, and the program judges the file', async () => {
    await inScratch('web-floppy-from-', async (dir) => {
      const session = await pick(dir, disks.two);
      const { page } = session;
      assert.equal(await page.$eval('#from option[value="disk"]', (o) => o.textContent), 'floppy images');
      await page.select('#from', 'disk');
      await page.select('#to', 'smd');
      const shown = await convert(session, 'from-disk');
      const args = ['convert', '--verbose', '--from', 'disk', '--to', 'smd', 'in/GAME-1.img', 'in/GAME-2.img', 'out/GAME.smd'];
      const want = await compare(session, shown, args, dir);
      assert.equal(want.status, 0, want.err.join('\n'));
      await page.close();

      // A plain image read as floppy images: refused as natively.
      const other = await pick(dir, { 'game.bin': GAME });
      await other.page.select('#from', 'disk');
      await other.page.select('#to', 'smd');
      const refused = await convert(other, 'from-disk-refused');
      const no = await compare(other, refused, ['convert', '--verbose', '--from', 'disk', '--to', 'smd', 'in/game.bin', 'out/game.smd'], dir);
      assert.equal(no.status, 1);
      assert.match(no.err.join('\n'), /is no FAT12 floppy image/);
      assert.equal(refused.status, 'Failed (exit status 1).');
      assert.equal(refused.error, no.err.join('\n'));
      await other.page.close();
    });
  });

  test('images that hold several games offer the choice --game makes', async () => {
    await inScratch('web-floppy-games-', async (dir) => {
      const session = await pick(dir, disks.both);
      const { page } = session;
      // The games as the native info lists them on the same images.
      const info = runNative(native, ['info', '--json', 'in/TWO-1.img', 'in/TWO-2.img'], dir);
      const listed = JSON.parse(info.out.join('\n')).map((r) => r.source.replace('in/TWO-1.img, in/TWO-2.img: ', ''));
      assert.deepEqual(listed, ['ALPHA', 'BETA']);
      assert.equal(await page.$eval('#game-field', (f) => f.hidden), false);
      assert.deepEqual(await page.$$eval('#game option', (o) => o.map((e) => e.value)), listed);
      assert.equal(await page.$eval('#game', (s) => s.value), 'ALPHA');
      await page.select('#to', 'bin');
      assert.equal(await page.$eval('#dest', (i) => i.value), 'ALPHA.bin');
      await page.select('#game', 'BETA');
      assert.equal(await page.$eval('#dest', (i) => i.value), 'BETA.bin', 'the name follows the game');
      const shown = await convert(session, 'game-choice');
      const args = ['convert', '--verbose', '--game', 'BETA', '--to', 'bin', 'in/TWO-1.img', 'in/TWO-2.img', 'out/BETA.bin'];
      const want = await compare(session, shown, args, dir);
      assert.equal(want.status, 0, want.err.join('\n'));
      assert.equal(sha256(want.outputs['BETA.bin']), sha256(BETA));
      // Without the choice the program refuses: the page never runs it so.
      const none = runNative(native, ['convert', 'in/TWO-1.img', 'in/TWO-2.img', 'out/x.bin'], dir);
      assert.equal(none.status, 1);
      assert.match(none.err.join('\n'), /holds 2 games, ALPHA, BETA: choose one with --game NAME/);
      assert.deepEqual(session.errors, []);
      await page.close();
    });
  });

  test('one image of two: the status is what the program says, a refusal a failure with its message', async () => {
    await inScratch('web-floppy-half-', async (dir) => {
      const session = await pick(dir, { 'GAME-2.img': disks.two['GAME-2.img'] });
      const { page } = session;
      await page.select('#to', 'bin');
      const shown = await convert(session, 'one-of-two');
      const want = await compare(session, shown, ['convert', '--verbose', '--to', 'bin', 'in/GAME-2.img', 'out/GAME.bin'], dir);
      // The second disk alone lacks the first piece: refused.
      assert.equal(want.status, 1);
      assert.equal(shown.status, 'Failed (exit status 1).');
      assert.equal(shown.error, want.err.join('\n'));
      assert.match(shown.error, /GAME\.1 is missing/);
      await page.close();

      // The first disk alone: whatever the program answers, the page tells
      // it as it is, and "Finished" only for exit status 0.
      const first = await pick(dir, { 'GAME-1.img': disks.two['GAME-1.img'] });
      await first.page.select('#to', 'bin');
      const said = await convert(first, 'first-of-two');
      const got = await compare(first, said, ['convert', '--verbose', '--to', 'bin', 'in/GAME-1.img', 'out/GAME.bin'], dir);
      if (got.status === 0) assert.match(said.status, /^Finished \(exit status 0\)/);
      else {
        assert.equal(said.status, `Failed (exit status ${got.status}).`);
        assert.equal(said.error, got.err.join('\n'));
      }
      await first.page.close();
    });
  });

  test('a patch with several floppy images is not started, and says what to do', async () => {
    await inScratch('web-floppy-patch-', async (dir) => {
      const ips = Buffer.concat([Buffer.from('PATCH'), Buffer.from([0, 0x02, 0x00, 0, 1, 0x4e]), Buffer.from('EOF')]);
      const session = await pick(dir, { ...disks.two, 'fix.ips': ips });
      const { page } = session;
      assert.equal(await page.$eval('#patch', (s) => s.value), 'fix.ips');
      const shown = await convert(session, 'patch-refused');
      assert.equal(shown.status, 'Not started.');
      assert.deepEqual(shown.cmd, []);
      assert.match(shown.error, /single floppy image.*GAME-1\.img, GAME-2\.img are several images.*Make a plain image/);
      await page.close();
    });
  });
});
