// Makes the page as one HTML file that works opened straight from the disk
// (file://), with no server and no network: the same index.html, style.css,
// app.js and worker.js as the served page, with
//   - the style sheet inline, in one <style>;
//   - one inline <script> at the end of the body: the script of the Worker
//     as a string (the zip library, the program's script, the WebAssembly
//     deflated and in base64, worker.js), then app.js, which starts the
//     Worker from a Blob of that string;
//   - a Content-Security-Policy that lets in nothing but these two, by their
//     SHA-256, the WebAssembly compiled from them, a Worker from a Blob and
//     images of data: URLs (the icon), and lets nothing be fetched.
// Usage: node single-file.mjs PAGE_DIR FFLATE_JS TOOL_JS TOOL_WASM VERSION OUTPUT
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [pageDir, fflatePath, toolPath, wasmPath, version, output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node single-file.mjs PAGE_DIR FFLATE_JS TOOL_JS TOOL_WASM VERSION OUTPUT');
  process.exit(2);
}
const read = (file) => fs.readFileSync(file, 'utf8');

// Replaces the one place `pattern` matches in `text`; a page changed so that
// it no longer matches is an error here rather than a silently broken file.
function replaceOnce(text, pattern, replacement) {
  const found = text.match(new RegExp(pattern, 'g'));
  if (!found || found.length !== 1) {
    throw new Error(`index.html: expected one match of ${pattern}, found ${found ? found.length : 0}`);
  }
  return text.replace(new RegExp(pattern), () => replacement);
}

// A JavaScript string literal that is safe inside a <script> element: no
// "</script", "<!--" or "<script" can appear in it.
const literal = (text) => JSON.stringify(text).replace(/</g, '\\u003c');

const wasm = zlib.deflateRawSync(fs.readFileSync(wasmPath), { level: 9 });
const workerSource = [
  read(fflatePath),
  read(toolPath),
  `self.SEGACOPIER_WASM = ${literal(wasm.toString('base64'))};`,
  read(path.join(pageDir, 'worker.js')),
].join('\n;\n');

const app = read(path.join(pageDir, 'app.js'));
const script =
  `\n'use strict';\nself.SEGACOPIER_EMBEDDED = { version: ${literal(version)}, worker: ${literal(workerSource)} };\n` +
  `${app}\n`;
const style = `\n${read(path.join(pageDir, 'style.css'))}`;
for (const [what, text] of [
  ['app.js', app],
  ['style.css', style],
]) {
  if (/<\/(script|style)/i.test(text)) throw new Error(`${what} holds a closing tag and cannot go inline`);
}

const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const policy =
  `default-src 'none'; script-src ${hash(script)} 'wasm-unsafe-eval'; worker-src blob:; ` +
  `style-src ${hash(style)}; img-src data:; connect-src 'none'`;

let html = read(path.join(pageDir, 'index.html'));
html = replaceOnce(
  html,
  '<!-- Nothing but[^]*?-->\\s*<meta http-equiv="Content-Security-Policy"[^>]*>',
  '<!-- Nothing but this file may be loaded, and nothing may be sent: the converter runs here,\n' +
    '     in the browser, and everything it needs is inside this file. -->\n' +
    `<meta http-equiv="Content-Security-Policy" content="${policy}">`,
);
html = replaceOnce(html, '<link rel="stylesheet" href="style.css">', `<style>${style}</style>`);
html = replaceOnce(html, '<script src="app.js" defer></script>\\n', '');
html = replaceOnce(html, 'segacopier-VERSION\\.html', `segacopier-${version}.html`);
html = replaceOnce(html, '</body>', `<script>${script}</script>\n</body>`);

fs.writeFileSync(output, html);
const size = Buffer.byteLength(html);
const limit = 1 << 20;
if (size > limit) {
  console.error(`${output}: ${size} bytes, more than the ${limit} a single-file page may have`);
  process.exit(1);
}
