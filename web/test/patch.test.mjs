// A patch chosen with the game's files, in headless Chromium: the page runs
// segacopier patch in its Worker (before segacopier disk, for floppy
// images), and the commands, the lines, the message
// and the downloaded bytes equal what the native segacopier gives for the
// same files in a scratch folder. The BPS patch is made by the native
// segacopier diff; the IPS patch is written here byte by byte, and the game
// it makes is also worked out here from its records. A patch is told by its
// first bytes, so the BPS patch goes under a name that says nothing.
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
} from './support.mjs';
import { fePayload, pieceHeader, plainImage } from './fixtures.mjs';

const MTIME = 1700000000;
const native = nativeSegacopier;
const skip = skipUnbuilt;

// An 8 Mbit game, a translation of it (another title, a changed stretch),
// and another game altogether.
const GAME = plainImage(8 * 131072, 'PATCH TEST GAME');
const TRANSLATED = Buffer.from(GAME);
TRANSLATED.write('PATCH TEST GAME IN GERMAN'.padEnd(48), 0x150, 'latin1');
TRANSLATED.fill(0x5a, 0x40000, 0x40100);
const OTHER = plainImage(8 * 131072, 'ANOTHER GAME');
const SMD = Buffer.concat([pieceHeader(GAME.length, true), fePayload(GAME)]);

// IPS: "PATCH", records of a 3-byte offset, a 2-byte length and the bytes
// (a length of 0: a 2-byte count and one byte repeated), "EOF".
const IPS_RECORDS = [
  { at: 0x1000, bytes: Buffer.from('NEW BYTES') },
  { at: 0x2000, rle: 300, byte: 0xee },
];
function ipsPatch(records) {
  const parts = [Buffer.from('PATCH')];
  for (const r of records) {
    const head = Buffer.alloc(5);
    head.writeUIntBE(r.at, 0, 3);
    head.writeUInt16BE(r.bytes ? r.bytes.length : 0, 3);
    parts.push(head);
    if (r.bytes) parts.push(r.bytes);
    else parts.push(Buffer.from([r.rle >> 8, r.rle & 0xff, r.byte]));
  }
  parts.push(Buffer.from('EOF'));
  return Buffer.concat(parts);
}
function ipsApplied(plain, records) {
  const out = Buffer.from(plain);
  for (const r of records) {
    if (r.bytes) r.bytes.copy(out, r.at);
    else out.fill(r.byte, r.at, r.at + r.rle);
  }
  return out;
}
// The game checksum: the 16-bit sum of the words from 0x200, at 0x18E.
function withChecksum(plain) {
  const out = Buffer.from(plain);
  let sum = 0;
  for (let i = 0x200; i < out.length; i += 2) sum = (sum + out.readUInt16BE(i)) & 0xffff;
  out.writeUInt16BE(sum, 0x18e);
  return out;
}

// `files` go to in/ (the BPS patch `bps` is made there by segacopier diff of
// GAME and TRANSLATED first; `ips` names the IPS patch among them); `args` is
// the command the page is to show and run (or `steps`, the commands, for
// floppy images: the patched set in set/, dated as the game, then its images), `plain` the patched game, where
// it is worked out here.
const CASES = [
  {
    name: 'a BPS patch for the plain image, on the .smd file of the game, into an FE set',
    files: { 'sonic.smd': SMD },
    bps: 'translation.dat',
    to: 'fe',
    args: (dest) => ['patch', '--verbose', '-p', 'in/translation.dat', '--to', 'fe', 'in/sonic.smd', `out/${dest}`],
    ok: true,
  },
  {
    name: 'an IPS patch on the plain image, the checksum written, into a plain image',
    files: { 'sonic.bin': GAME, 'fix.ips': ipsPatch(IPS_RECORDS) },
    ips: 'fix.ips',
    to: 'bin',
    fixChecksum: true,
    args: (dest) => ['patch', '--verbose', '-p', 'in/fix.ips', '--fix-checksum', '--to', 'bin', 'in/sonic.bin', `out/${dest}`],
    ok: true,
    plain: withChecksum(ipsApplied(GAME, IPS_RECORDS)),
  },
  {
    name: 'an IPS patch made behind a 512-byte header, told so by its control',
    files: { 'sonic.bin': GAME, 'hdr.ips': ipsPatch(IPS_RECORDS.map((r) => ({ ...r, at: r.at + 512 }))) },
    ips: 'hdr.ips',
    to: 'bin',
    base: 'bin-headered',
    args: (dest) => ['patch', '--verbose', '-p', 'in/hdr.ips', '--base', 'bin-headered', '--to', 'bin', 'in/sonic.bin', `out/${dest}`],
    ok: true,
    plain: ipsApplied(GAME, IPS_RECORDS),
  },
  {
    name: 'an IPS patch that writes the checksum of a headered game: applied, the warning names the control',
    files: { 'sonic.bin': GAME, 'hdr.ips': ipsPatch([{ at: 0x38e, bytes: Buffer.from([0x12, 0x34]) }]) },
    ips: 'hdr.ips',
    to: 'bin',
    args: (dest) => ['patch', '--verbose', '-p', 'in/hdr.ips', '--to', 'bin', 'in/sonic.bin', `out/${dest}`],
    ok: true,
    warns: /give --base bin-headered$/,
    controls: { '--base bin-headered': '“IPS patch made for: the plain image behind a 512-byte header”' },
    plain: ipsApplied(GAME, [{ at: 0x38e, bytes: Buffer.from([0x12, 0x34]) }]),
  },
  {
    name: 'a BPS patch onto FE floppy images',
    files: { 'sonic.bin': GAME },
    bps: 'german.bps',
    to: 'disk-fe',
    steps: (dest) => [
      ['patch', '--verbose', '-p', 'in/german.bps', '--to', 'fe', 'in/sonic.bin', `set/${dest}`],
      ['disk', '--format', '1.44m', `out/${dest}`, `set/${dest}`],
    ],
    ok: true,
  },
  {
    name: 'a BPS patch for another game: refused, nothing offered',
    files: { 'other.bin': OTHER },
    bps: 'translation.bps',
    to: 'mgd2',
    args: (dest) => ['patch', '--verbose', '-p', 'in/translation.bps', '--to', 'mgd2', 'in/other.bin', `out/${dest}`],
    ok: false,
  },
];

describe('a patch applied by the page against the native segacopier patch', { skip }, () => {
  const rig = pageAgainstNative('web-patch-downloads-');

  for (const c of CASES) {
    test(c.name, async () => {
      const dir = scratch('web-patch-');
      try {
        writeFiles(path.join(dir, 'in'), c.files, MTIME);
        if (c.bps) {
          writeFiles(path.join(dir, 'made'), { 'game.bin': GAME, 'translated.bin': TRANSLATED }, MTIME);
          const made = runNative(native, ['diff', 'made/game.bin', 'made/translated.bin', '-o', 'made/p.bps'], dir);
          assert.equal(made.status, 0, made.err.join('\n'));
          writeFiles(path.join(dir, 'in'), { [c.bps]: fs.readFileSync(path.join(dir, 'made/p.bps')) }, MTIME);
          fs.rmSync(path.join(dir, 'made'), { recursive: true });
        }
        const names = fs.readdirSync(path.join(dir, 'in'));
        const session = await rig.open();
        const { page } = session;
        await page.setViewport({ width: 1000, height: 900 });
        await (await page.$('#files')).uploadFile(...names.map((n) => path.join(dir, 'in', n)));
        await page.waitForFunction(() => document.querySelector('#info .source, #info .findings'));
        // The patch is proposed, and the game is the one file left.
        assert.equal(await page.$eval('#patch-fields', (f) => f.hidden), false);
        assert.equal(await page.$eval('#patch', (s) => s.value), c.bps || c.ips);
        assert.equal(await page.$eval('#base-field', (f) => f.hidden), Boolean(c.bps));
        // The keyboard walks the patch's controls between "Read it as" and
        // "Make"; the base only for an IPS patch.
        await page.focus('#from');
        const order = [];
        for (let i = 0; i < (c.bps ? 3 : 4); i++) {
          await page.keyboard.press('Tab');
          order.push(await page.evaluate(() => document.activeElement.id));
        }
        assert.deepEqual(order, ['patch', ...(c.bps ? [] : ['base']), 'fix-checksum', 'to']);
        await page.select('#to', c.to);
        if (c.fixChecksum) await page.click('#fix-checksum');
        if (c.base) await page.select('#base', c.base);
        const dest = await page.$eval('#dest', (i) => i.value);
        await page.click('#convert');
        await page.waitForFunction(() => document.querySelector('#status').dataset.exit !== undefined);

        const steps = c.steps ? c.steps(dest) : [c.args(dest)];
        const want = { out: [], err: [] };
        fs.mkdirSync(path.join(dir, 'set'));
        for (const args of steps) {
          // The page's time zone is the machine's: a floppy image dates its
          // files in it, and both runs see the same.
          const r = runNative(native, args, dir);
          want.out.push(...r.out);
          want.err.push(...r.err);
          Object.assign(want, { status: r.status, outputs: r.outputs });
          if (r.status !== 0) break;
          for (const name of fs.readdirSync(path.join(dir, 'set'))) fs.utimesSync(path.join(dir, 'set', name), MTIME, MTIME);
        }
        const shown = await page.evaluate(() => ({
          exit: document.querySelector('#status').dataset.exit,
          error: document.querySelector('#error').textContent,
          cmd: [...document.querySelectorAll('#log span.cmd')].map((s) => s.textContent.replace(/\n$/, '')),
          out: [...document.querySelectorAll('#log span:not(.err):not(.cmd)')].map((s) => s.textContent.replace(/\n$/, '')),
          err: [...document.querySelectorAll('#log span.err')].map((s) => s.textContent.replace(/\n$/, '')),
          links: [...document.querySelectorAll('#downloads a')].map((a) => a.download),
          focus: document.activeElement.download || document.activeElement.id,
        }));
        await page.screenshot({ path: path.join(screenshotDir, `patch-${c.name.replace(/[^a-z0-9]+/gi, '-')}.png`), fullPage: true });

        assert.equal(want.status === 0, c.ok, `the native run: ${want.err.join(' / ')}`);
        assert.deepEqual(shown.cmd, steps.slice(0, c.ok ? steps.length : 1).map((args) => `$ segacopier ${args.join(' ')}`));
        assert.equal(shown.exit, String(want.status));
        assert.deepEqual(shown.out, want.out);
        assert.deepEqual(shown.err, want.err);
        if (c.ok) {
          // The base found, the digests of the patched game, its checksum.
          assert.match(want.out.join('\n'), /^base: .*\npatched: .*CRC32 [0-9a-f]{8}, SHA-1 [0-9a-f]{40}\nchecksum: /m);
          // Two pieces of 512 KiB fill one 1.44 MB disk.
          if (c.to === 'disk-fe') assert.deepEqual(Object.keys(want.outputs), [`${dest}-1.img`]);
          if (c.warns) {
            assert.match(want.err.join('\n'), c.warns);
            assert.equal(shown.error, inPageTerms(want.err.join('\n'), c.controls));
            assert.doesNotMatch(shown.error, /--base/);
          } else {
            assert.deepEqual(want.err, []);
            assert.equal(shown.error, '');
          }
        } else {
          assert.equal(want.status, 1);
          assert.match(want.err.join('\n'), /no base of in\/other\.bin is: nothing written/);
          assert.equal(shown.error, want.err.join('\n'));
          assert.deepEqual(Object.keys(want.outputs), []);
        }
        const outputs = Object.keys(want.outputs);
        assert.deepEqual(
          shown.links.filter((n) => !n.endsWith('.zip')),
          outputs,
        );
        assert.equal(shown.focus, shown.links[0] || 'error');
        for (const name of outputs) {
          const got = await download(session, rig.downloads, `#downloads a[download="${name}"]`);
          assert.equal(sha256(got), sha256(want.outputs[name]), name);
        }
        if (c.plain) assert.equal(sha256(want.outputs[dest]), sha256(c.plain));
        assert.deepEqual(session.errors, []);
        assert.deepEqual(foreignRequests(session.requests, rig.server.origin), []);
        await page.close();
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});
