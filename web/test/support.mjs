// What the browser tests share: a static server on 127.0.0.1, headless
// Chromium driven by puppeteer-core, a record of every request the page
// makes, real downloads into a folder, the native programs run on the same
// files, and fixtures.
import { createHash } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');

// The page as built (the web preset), the WebAssembly tools beside it, and
// the native build that the page is compared with.
export const pageDir = process.env.WEB_PAGE_DIR || path.join(repo, 'build/web/page');
export const webToolsDir = process.env.WEB_TOOLS_DIR || path.join(repo, 'build/web');
export const nativeDir = process.env.NATIVE_TOOLS_DIR || path.join(repo, 'build/tools');
export const screenshotDir = process.env.WEB_SCREENSHOT_DIR || path.join(repo, 'build/web/screenshots');

// A native program of that build, at its top.
export function nativeTool(name) {
  return path.join(nativeDir, name);
}

// The native segacopier, whether the page is built, and why the tests that
// compare the two are skipped (false when either is there: the suite then
// fails on the one missing, saying which).
export const nativeSegacopier = nativeTool('segacopier');
export const pageBuilt = fs.existsSync(path.join(pageDir, 'segacopier.wasm'));
export const skipUnbuilt =
  !pageBuilt && !fs.existsSync(nativeSegacopier) ? 'segacopier is not built (neither the page nor natively)' : false;

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Serves the files of `roots` (the first that has the name wins) on
// 127.0.0.1 at a free port; every path asked for is kept in `served`.
export async function serve(roots) {
  const served = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    served.push(url.pathname);
    const rel = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname.slice(1));
    if (rel.includes('..') || rel.includes('\0')) {
      res.writeHead(400).end();
      return;
    }
    for (const root of roots) {
      const file = path.join(root, rel);
      if (fs.existsSync(file) && fs.statSync(file).isFile()) {
        res.writeHead(200, {
          'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
          'Cache-Control': 'no-store',
        });
        res.end(fs.readFileSync(file));
        return;
      }
    }
    res.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, served, close: () => new Promise((resolve) => server.close(resolve)) };
}

export async function launchBrowser() {
  const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--no-default-browser-check'];
  // Chromium's sandbox does not run as root; as any other user it stays on.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
  });
}

// A page whose every request (its own, its workers', its downloads) is
// recorded in `requests`, and whose downloads go to `downloadDir`.
export async function openPage(browser, origin, downloadDir) {
  const page = await browser.newPage();
  const requests = [];
  const record = (req) => requests.push(req.url());
  page.on('request', record);
  page.on('workercreated', (w) => requests.push(w.url()));
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  cdp.on('Network.requestWillBeSent', (e) => requests.push(e.request.url));
  const browserCdp = await browser.target().createCDPSession();
  await browserCdp.send('Browser.setDownloadBehavior', {
    behavior: 'allow',
    downloadPath: downloadDir,
    eventsEnabled: true,
  });
  const finished = new Map(); // guid -> 'completed' | 'canceled'
  browserCdp.on('Browser.downloadProgress', (e) => {
    if (e.state !== 'inProgress') finished.set(e.guid, e.state);
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${origin}/`, { waitUntil: 'load' });
  return { page, requests, errors, finished, browserCdp };
}

// Clicks the download link named `name` and waits until the file is there:
// its bytes, as the browser saved them.
export async function download(session, downloadDir, selector) {
  const before = session.finished.size;
  const name = await session.page.$eval(selector, (a) => a.download);
  const target = path.join(downloadDir, name);
  fs.rmSync(target, { force: true });
  await session.page.click(selector);
  const deadline = Date.now() + 30000;
  while (session.finished.size === before) {
    if (Date.now() > deadline) throw new Error(`the download of ${name} did not finish`);
    await new Promise((r) => setTimeout(r, 20));
  }
  return fs.readFileSync(target);
}

// Every request of `requests` that went anywhere but `origin`.
export function foreignRequests(requests, origin) {
  return requests.filter((url) => {
    if (url.startsWith(`blob:${origin}/`)) return false;
    if (url.startsWith('data:')) return false;
    return new URL(url).origin !== origin;
  });
}

export function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

export function scratch(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Runs fn(dir) in a fresh scratch folder, which is removed afterwards.
export async function inScratch(prefix, fn) {
  const dir = scratch(prefix);
  try {
    return await fn(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Writes `files` ({name: bytes}) into `dir` with the modification time
// `mtime` (seconds), as both the page and the native run get them.
export function writeFiles(dir, files, mtime) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, bytes] of Object.entries(files)) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, bytes);
    fs.utimesSync(file, mtime, mtime);
  }
}

// Runs a native program in `cwd` (with `env` added to the environment): its
// exit status, its output split into lines as the page shows them, and every
// file it wrote in cwd/out.
export function runNative(program, args, cwd, env = {}) {
  fs.mkdirSync(path.join(cwd, 'out'), { recursive: true });
  const r = spawnSync(program, args, { cwd, encoding: 'buffer', env: { ...process.env, ...env } });
  if (r.error) throw r.error;
  const lines = (bytes) => {
    const text = bytes.toString('utf8');
    if (text === '') return [];
    return text.replace(/\n$/, '').split('\n');
  };
  const outputs = {};
  for (const name of fs.readdirSync(path.join(cwd, 'out')).sort()) {
    outputs[name] = fs.readFileSync(path.join(cwd, 'out', name));
  }
  return { status: r.status, out: lines(r.stdout), err: lines(r.stderr), outputs };
}

// The entries of a zip archive, read by Python's zipfile (a reader of its
// own, not the library that wrote it): name -> SHA-256 of the contents.
export function zipHashes(bytes) {
  const dir = scratch('zip-');
  const file = path.join(dir, 'all.zip');
  fs.writeFileSync(file, bytes);
  const script =
    'import hashlib, json, sys, zipfile\n' +
    'z = zipfile.ZipFile(sys.argv[1])\n' +
    'assert z.testzip() is None\n' +
    'print(json.dumps({n: hashlib.sha256(z.read(n)).hexdigest() for n in z.namelist()}))\n';
  const r = spawnSync('python3', ['-c', script, file], { encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true, force: true });
  if (r.status !== 0) throw new Error(`python3 zipfile: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

// A browser with no network at all, for a page opened from a file: every
// request that would leave this machine, or reach it through the network,
// goes to a proxy at a port where nothing listens, and fails. `kind` is
// 'chromium' or 'firefox' (Debian's firefox-esr, driven over WebDriver
// BiDi); the downloads of its pages go to `downloadDir`.
export async function launchOffline(kind, downloadDir) {
  const deadProxy = '127.0.0.1:9';
  if (kind === 'firefox') {
    return puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
      headless: true,
      extraPrefsFirefox: {
        'network.proxy.type': 1,
        'network.proxy.http': '127.0.0.1',
        'network.proxy.http_port': 9,
        'network.proxy.ssl': '127.0.0.1',
        'network.proxy.ssl_port': 9,
        'network.proxy.no_proxies_on': '',
        'network.proxy.allow_hijacking_localhost': true,
        'browser.download.dir': downloadDir,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.start_downloads_in_tmp_dir': false,
        'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream,application/zip',
      },
    });
  }
  const args = [
    '--headless=new',
    '--disable-gpu',
    '--no-first-run',
    '--no-default-browser-check',
    `--proxy-server=http://${deadProxy}`,
    '--proxy-bypass-list=<-loopback>',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
  });
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloadDir });
  return browser;
}

// Clicks the download link `selector` of `page` and waits until the browser
// has saved the file under the link's name in `downloadDir` (neither
// browser's partial file left): its bytes.
export async function downloadFile(page, downloadDir, selector) {
  const name = await page.$eval(selector, (a) => a.download);
  const target = path.join(downloadDir, name);
  fs.rmSync(target, { force: true });
  await page.click(selector);
  const deadline = Date.now() + 30000;
  const partial = () => fs.readdirSync(downloadDir).some((f) => f.endsWith('.part') || f.endsWith('.crdownload'));
  while (!fs.existsSync(target) || partial()) {
    if (Date.now() > deadline) throw new Error(`the download of ${name} did not finish`);
    await new Promise((r) => setTimeout(r, 50));
  }
  return fs.readFileSync(target);
}

// How each entry of a zip archive is stored, read by Python's zipfile:
// name -> its compression method (0 stored, 8 deflated).
export function zipMethods(bytes) {
  const dir = scratch('zip-');
  const file = path.join(dir, 'all.zip');
  fs.writeFileSync(file, bytes);
  const script =
    'import json, sys, zipfile\n' +
    'print(json.dumps({i.filename: i.compress_type for i in zipfile.ZipFile(sys.argv[1]).infolist()}))\n';
  const r = spawnSync('python3', ['-c', script, file], { encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true, force: true });
  if (r.status !== 0) throw new Error(`python3 zipfile: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

// The program's message with its options named as the page's controls
// (`controls`: option and value -> the control's label and choice). An
// option is replaced only where it ends, never as the start of a longer one.
export function inPageTerms(text, controls = {}) {
  let said = text;
  for (const [option, control] of Object.entries(controls)) {
    said = said.replace(new RegExp(`${option.replace(/[.]/g, '\\.')}(?![A-Za-z0-9-])`, 'g'), control);
  }
  return said;
}

// What the tests of a describe block that hold the page to the native
// segacopier share: the page served, a browser, a folder for the downloads
// (named from `downloadPrefix`), made before the block's tests and closed
// after them. `open()` opens the page afresh in that browser.
export function pageAgainstNative(downloadPrefix) {
  const rig = { server: null, browser: null, downloads: null };
  rig.open = () => openPage(rig.browser, rig.server.origin, rig.downloads);
  before(async () => {
    assert.ok(pageBuilt, `no segacopier.wasm in ${pageDir}`);
    assert.ok(fs.existsSync(nativeSegacopier), `no native segacopier at ${nativeSegacopier}`);
    fs.mkdirSync(screenshotDir, { recursive: true });
    rig.server = await serve([pageDir]);
    rig.browser = await launchBrowser();
    rig.downloads = scratch(downloadPrefix);
  });
  after(async () => {
    await rig.browser?.close();
    await rig.server?.close();
    if (rig.downloads) fs.rmSync(rig.downloads, { recursive: true, force: true });
  });
  return rig;
}
