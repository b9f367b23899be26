// The page as one file, opened straight from the disk (file://) in headless
// Chromium and in headless Firefox, each with every network request failing
// (a check in each browser shows that a request to a server of this machine
// fails and reaches nothing): it says its converter is ready, converts a
// game into an FE piece set whose every piece and whose .zip are the bytes
// the native segacopier writes, and asks for nothing but its own file (and
// the Blob and data: URLs it makes); it applies an IPS patch chosen with
// the game as the native segacopier patch does. Its Content-Security-Policy is the one
// it should have, with the hashes of its inline script and style computed
// here. And the served page, opened from a file in Chromium (which will not
// start its Worker there), says so on the page with the fix.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import {
  downloadFile,
  launchOffline,
  nativeTool,
  pageDir,
  repo,
  runNative,
  scratch,
  sha256,
  webToolsDir,
  writeFiles,
  zipHashes,
} from './support.mjs';
import { plainImage } from './fixtures.mjs';

const MTIME = 1700000000;
const version = fs.readFileSync(path.join(repo, 'CMakeLists.txt'), 'utf8').match(/project\(segacopier VERSION ([0-9.]+)/)[1];
const singlePage = process.env.WEB_SINGLE_PAGE || path.join(webToolsDir, `segacopier-${version}.html`);
const native = nativeTool('segacopier');
const BROWSERS = [
  { kind: 'chromium', exe: process.env.CHROMIUM || '/usr/bin/chromium' },
  { kind: 'firefox', exe: process.env.FIREFOX || '/usr/bin/firefox-esr' },
];
const missing = [singlePage, native].filter((f) => !fs.existsSync(f));
const skip = missing.length ? `not built: ${missing.join(', ')}` : false;

// A 12 Mbit game: three FE pieces of 512 KiB.
const GAME = plainImage(12 * 131072, 'SINGLE FILE TEST');

// Requests that are neither the page's own file nor made by the page itself.
const foreign = (urls, own) => urls.filter((u) => u !== own && !u.startsWith('blob:') && !u.startsWith('data:'));

describe('the single-file page', { skip }, () => {
  test('is at most 1 MiB, with the policy that lets in only its own script and style', () => {
    const html = fs.readFileSync(singlePage, 'utf8');
    assert.ok(Buffer.byteLength(html) <= 1 << 20, `${Buffer.byteLength(html)} bytes`);
    const scripts = [...html.matchAll(/<script\b([^>]*)>([^]*?)<\/script>/g)];
    const styles = [...html.matchAll(/<style\b[^>]*>([^]*?)<\/style>/g)];
    assert.equal(scripts.length, 1, 'one script');
    assert.equal(scripts[0][1], '', 'inline, with no src');
    assert.equal(styles.length, 1, 'one style');
    assert.doesNotMatch(html, /<link[^>]*stylesheet|\ssrc=/);
    const digest = (text) => createHash('sha256').update(text, 'utf8').digest('base64');
    const policy = html.match(/<meta http-equiv="Content-Security-Policy" content="([^"]*)">/)[1];
    assert.equal(
      policy,
      `default-src 'none'; script-src 'sha256-${digest(scripts[0][2])}' 'wasm-unsafe-eval'; ` +
        `worker-src blob:; style-src 'sha256-${digest(styles[0][1])}'; img-src data:; connect-src 'none'`,
    );
    assert.match(html, /<link rel="icon" href="data:image\/svg\+xml,/);
  });

  for (const { kind, exe } of BROWSERS) {
    describe(`in ${kind}, from file:// with no network`, { skip: !fs.existsSync(exe) && `no ${exe}` }, () => {
      let browser;
      let dir;
      let downloads;
      let server;
      let reached = 0;

      before(async () => {
        dir = scratch(`single-${kind}-`);
        downloads = path.join(dir, 'downloads');
        fs.mkdirSync(downloads);
        browser = await launchOffline(kind, downloads);
        server = http.createServer((req, res) => {
          reached++;
          res.end('reached');
        });
        await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
      });

      after(async () => {
        await browser?.close();
        await new Promise((resolve) => server?.close(resolve));
        if (dir) fs.rmSync(dir, { recursive: true, force: true });
      });

      test('a request to a server of this machine fails and reaches nothing', async () => {
        const page = await browser.newPage();
        await page.goto(pathToFileURL(path.join(pageDir, 'style.css')).href);
        const url = `http://127.0.0.1:${server.address().port}/`;
        const outcome = await page.evaluate(
          (u) => fetch(u).then((r) => r.text(), (e) => `failed: ${e.name}`),
          url,
        );
        assert.match(outcome, /^failed/);
        assert.equal(reached, 0);
        await page.close();
      });

      test('converts a game into an FE set byte-exact against the native program', async () => {
        writeFiles(path.join(dir, 'in'), { 'game.bin': GAME }, MTIME);
        const page = await browser.newPage();
        const requests = [];
        page.on('request', (r) => requests.push(r.url()));
        const errors = [];
        page.on('pageerror', (e) => errors.push(String(e)));
        const own = pathToFileURL(singlePage).href;
        await page.goto(own, { waitUntil: 'load' });
        await page.waitForFunction(() => document.querySelector('#ready').dataset.state, { timeout: 30000 });
        assert.equal(await page.$eval('#ready', (p) => p.dataset.state), 'ready');
        assert.match(await page.$eval('#ready', (p) => p.textContent), /ready.*works offline/);

        const input = await page.$('#files');
        await input.uploadFile(path.join(dir, 'in', 'game.bin'));
        await page.waitForFunction(() => document.querySelector('#info .source, #info .findings'));
        await page.select('#to', 'fe');
        const dest = await page.$eval('#dest', (i) => i.value);
        assert.equal(dest, 'game');
        await page.click('#convert');
        await page.waitForFunction(() => document.querySelector('#status').dataset.exit !== undefined, {
          timeout: 30000,
        });
        assert.equal(await page.$eval('#status', (s) => s.dataset.exit), '0');

        const want = runNative(native, ['convert', '--verbose', '--to', 'fe', 'in/game.bin', `out/${dest}`], dir);
        assert.equal(want.status, 0);
        const names = Object.keys(want.outputs);
        assert.deepEqual(names, ['game.1', 'game.2', 'game.3']);
        const links = await page.$$eval('#downloads a', (as) => as.map((a) => a.download));
        assert.deepEqual(links, [...names, 'game.zip']);
        const expected = Object.fromEntries(names.map((n) => [n, sha256(want.outputs[n])]));
        const got = {};
        for (const name of names) {
          got[name] = sha256(await downloadFile(page, downloads, `#downloads a[download="${name}"]`));
        }
        assert.deepEqual(got, expected);
        const zip = await downloadFile(page, downloads, '#downloads a[download="game.zip"]');
        assert.deepEqual(zipHashes(zip), expected);

        assert.deepEqual(errors, []);
        assert.deepEqual(foreign(requests, own), []);
        await page.close();
      });

      test('applies an IPS patch chosen with the game, byte-exact against the native program', async () => {
        // "PATCH", one record of 4 bytes at 0x1000, "EOF".
        const ips = Buffer.concat([Buffer.from('PATCH'), Buffer.from([0x00, 0x10, 0x00, 0x00, 0x04]), Buffer.from('WXYZ'), Buffer.from('EOF')]);
        const patched = Buffer.from(GAME);
        patched.write('WXYZ', 0x1000, 'latin1');
        writeFiles(path.join(dir, 'patch-in'), { 'game.bin': GAME, 'fix.ips': ips }, MTIME);
        const page = await browser.newPage();
        const errors = [];
        page.on('pageerror', (e) => errors.push(String(e)));
        await page.goto(pathToFileURL(singlePage).href, { waitUntil: 'load' });
        await page.waitForFunction(() => document.querySelector('#ready').dataset.state, { timeout: 30000 });
        const input = await page.$('#files');
        await input.uploadFile(path.join(dir, 'patch-in', 'game.bin'), path.join(dir, 'patch-in', 'fix.ips'));
        await page.waitForFunction(() => document.querySelector('#info .source, #info .findings'));
        assert.equal(await page.$eval('#patch', (s) => s.value), 'fix.ips');
        await page.select('#to', 'bin');
        const dest = await page.$eval('#dest', (i) => i.value);
        await page.click('#convert');
        await page.waitForFunction(() => document.querySelector('#status').dataset.exit !== undefined, {
          timeout: 30000,
        });
        assert.equal(await page.$eval('#status', (s) => s.dataset.exit), '0');
        const cwd = path.join(dir, 'patch-run');
        writeFiles(path.join(cwd, 'in'), { 'game.bin': GAME, 'fix.ips': ips }, MTIME);
        const want = runNative(native, ['patch', '--verbose', '-p', 'in/fix.ips', '--to', 'bin', 'in/game.bin', `out/${dest}`], cwd);
        assert.equal(want.status, 0);
        assert.equal(sha256(want.outputs[dest]), sha256(patched));
        const shown = await page.$$eval('#log span:not(.err):not(.cmd)', (ss) => ss.map((s) => s.textContent.replace(/\n$/, '')));
        assert.deepEqual(shown, want.out);
        const got = await downloadFile(page, downloads, `#downloads a[download="${dest}"]`);
        assert.equal(sha256(got), sha256(patched));
        assert.deepEqual(errors, []);
        await page.close();
      });

      if (kind === 'chromium') {
        test('the served page opened from a file says why it cannot convert, and the fix', async () => {
          const page = await browser.newPage();
          await page.goto(pathToFileURL(path.join(pageDir, 'index.html')).href, { waitUntil: 'load' });
          await page.waitForFunction(() => document.querySelector('#ready').dataset.state, { timeout: 30000 });
          assert.equal(await page.$eval('#ready', (p) => p.dataset.state), 'failed');
          const said = await page.$eval('#ready', (p) => p.textContent);
          assert.match(said, /opened from a file \(file:\/\/\)/);
          assert.match(said, /python3 -m http\.server --bind 127\.0\.0\.1/);
          assert.match(said, /segacopier-VERSION\.html/);
          await page.close();
        });
      }
    });
  }
});
