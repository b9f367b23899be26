// The page: the files the user picks or drops, what `segacopier info` tells
// of them, the conversion with `segacopier convert` (or `segacopier patch`,
// when a patch is among the files) and the floppy images of
// `segacopier disk`, run in a Web Worker (worker.js) on copies of the files in
// the program's in-memory file system. The files never leave the page.
'use strict';

const TOOL = 'segacopier';
// The program's working folder in its file system; the inputs go into in/,
// the outputs come out of out/, so that an output may have an input's name.
// A conversion made for floppy images writes its files into set/, and the
// images are made of them.
const WORK = '/work';
const IN = 'in';
const OUT = 'out';
const SET = 'set';

const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------------------
// Running the program

let worker = null;
let workerFailure = null; // why the Worker could not start, once it could not
let nextId = 1;
const pending = new Map();

// Why a converter that does not start fails where it does: a page opened
// from a file may not start a Worker from a file beside it (its origin is
// null), and says how to get round that.
function loadFailure(text) {
  if (location.protocol !== 'file:' || self.SEGACOPIER_EMBEDDED) return text;
  return (
    'This page is opened from a file (file://), and browsers do not let such a page start the ' +
    'converter from the files beside it. Serve the page folder instead: run ' +
    'python3 -m http.server --bind 127.0.0.1 in it and open http://127.0.0.1:8000/ ; or open ' +
    `the single-file page, segacopier-VERSION.html, which works from a file. (${text})`
  );
}

function failAll(text) {
  workerFailure = loadFailure(text);
  for (const job of pending.values()) job.reject(new Error(workerFailure));
  pending.clear();
  if (worker) worker.terminate();
  worker = null;
}

// The Worker's script: worker.js beside the page, or, in the page made as one
// file, the script it carries (the zip library, the program and worker.js),
// started from a Blob.
function workerScript() {
  if (self.SEGACOPIER_EMBEDDED) {
    return URL.createObjectURL(new Blob([self.SEGACOPIER_EMBEDDED.worker], { type: 'text/javascript' }));
  }
  return 'worker.js';
}

function startWorker() {
  workerFailure = null;
  try {
    worker = new Worker(workerScript());
  } catch (e) {
    failAll(e && e.message ? e.message : String(e));
    return;
  }
  worker.onmessage = (event) => {
    const m = event.data;
    const job = pending.get(m.id);
    if (!job) return;
    if (m.type === 'line') {
      job.onLine(m.stream, m.text, m.step);
      return;
    }
    pending.delete(m.id);
    if (m.type === 'failed') job.reject(new Error(m.message));
    else job.resolve(m);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    failAll(event.message || 'the converter could not be loaded');
  };
}

// Sends `message` to the Worker (started when there is none) with a fresh id;
// resolves with its answer. onLine(stream, text, step) gets each line the
// program prints.
function ask(message, transfer = [], onLine = () => {}) {
  if (!worker) startWorker();
  if (!worker) return Promise.reject(new Error(workerFailure));
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, onLine });
    worker.postMessage({ id, ...message }, transfer);
  });
}

// Starts the Worker and compiles the program as the page loads, so that a
// page opened and then taken offline still converts; says when it is ready.
async function preload() {
  const ready = $('ready');
  ready.textContent = 'Loading the converter…';
  try {
    await ask({ type: 'load', tool: TOOL });
    ready.textContent = 'The converter is ready: from now on this page works offline.';
    ready.dataset.state = 'ready';
  } catch (e) {
    // A Worker that started but could not load the program from a file
    // page gets the same advice as one that could not start.
    const text = workerFailure ? e.message : loadFailure(e.message);
    ready.textContent = `The converter could not be loaded: ${text}`;
    ready.dataset.state = 'failed';
    ready.className = 'bad';
  }
}

// Runs the program with `args` on copies of the files, or one run after the
// other for `steps` ([{args, mtime}], see worker.js); resolves with the exit
// status and the files written to out/. Each line printed goes to
// onLine(stream, text, step) as soon as the program prints it.
function runTool(job, files, onLine = () => {}) {
  return ask(
    {
      tool: TOOL,
      ...(Array.isArray(job) ? { args: job } : { steps: job.steps }),
      cwd: WORK,
      outputDir: OUT,
      folders: [SET],
      files: files.map((f) => ({ path: `${IN}/${f.name}`, data: f.data, lastModified: f.lastModified })),
    },
    [],
    onLine,
  );
}

// ---------------------------------------------------------------------------
// The files and the games in them

let files = []; // {name, data (ArrayBuffer), lastModified}
let sources = []; // the name of the first file of each game
let patches = []; // {name, kind}: the chosen files that are patches
// The floppy images of each source that is a sequence of them, by the
// source's name (its first image), in number order.
let sequences = new Map();
// The games that info found on each sequence of floppy images, by the
// source's name; at least one per sequence that could be read.
let diskGames = new Map();
// The game proposed on each of those sequences: an index into its games.
let likelyGame = new Map();

// What a patch is, told by its first bytes as segacopier tells it (a name
// says nothing: patches are passed round under any).
function patchKind(data) {
  const head = String.fromCharCode(...new Uint8Array(data, 0, Math.min(5, data.byteLength)));
  if (head === 'PATCH') return 'IPS';
  if (head.startsWith('BPS1')) return 'BPS';
  if (head.startsWith('UPS1')) return 'UPS';
  return null;
}

// What a floppy image is, told as segacopier tells it: a FAT12 boot
// sector (0x55 0xAA at byte 510, a jump at byte 0, a sector size that is a
// power of two from 128 to 4096) in a file of at most 2.88 MB; or a name
// ending in .img or .ima, which the program then judges.
const FLOPPY_NAME = /\.(img|ima)$/i;
const LARGEST_FLOPPY = 2949120;

function isFloppy(name, data) {
  if (FLOPPY_NAME.test(name)) return true;
  if (data.byteLength < 512 || data.byteLength > LARGEST_FLOPPY) return false;
  const b = new Uint8Array(data, 0, 512);
  if (b[510] !== 0x55 || b[511] !== 0xaa) return false;
  if (!((b[0] === 0xeb && b[2] === 0x90) || b[0] === 0xe9)) return false;
  const sector = b[11] | (b[12] << 8);
  return sector >= 128 && sector <= 4096 && (sector & (sector - 1)) === 0;
}

// The floppy images of `names` grouped into sequences, each in number
// order: the images whose names differ only in the number at the end
// (GAME-1.img, GAME-2.img; a-01.img, a-02.img; DSKA0000.IMG, DSKA0001.IMG)
// are one sequence, D-10 after D-9. An image without such a number is a
// sequence of its own. The sequences come in the order of their first image.
function floppySequences(names) {
  const groups = new Map();
  for (const name of names) {
    const m = /^(.*?)([0-9]+)(\.[^.]*)?$/.exec(name);
    const key = m ? `${m[1].toLowerCase()}\0${(m[3] || '').toLowerCase()}` : `\0${name}`;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push({ name, number: m ? Number(m[2]) : 0 });
  }
  const byName = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  const result = [...groups.values()].map((images) =>
    images.sort((a, b) => a.number - b.number || byName(a.name, b.name)).map((i) => i.name),
  );
  return result.sort((a, b) => byName(a[0], b[0]));
}

// The program's arguments that name `source`: every image of a sequence of
// floppy images, or the one file (a set by its first file).
const sourceArgs = (source) => (sequences.get(source) || [source]).map((n) => `${IN}/${n}`);

// The game chosen on the floppy images of the source, when they hold more
// than one; '' otherwise (the program takes the only one).
function chosenGame() {
  const games = diskGames.get($('source').value) || [];
  return games.length > 1 ? $('game').value : '';
}

const PIECE = /^(.*)\.([1-9][0-9]*)$/;
const MGD2 = /^(.*)([A-Za-z])\.(008|018|038)$/;

// The games among the files: the pieces of a set (thor.1, thor.2, ...) and
// the files of an MGD2 image (MD24017A.038, ...) are one game each, named by
// their first file; every other file is a game of its own. A set without its
// first file is shown file by file, so that the program says what is wrong.
function findSources(names) {
  const have = new Set(names);
  const result = [];
  for (const name of names) {
    const piece = PIECE.exec(name);
    if (piece && have.has(`${piece[1]}.1`)) {
      if (piece[2] === '1') result.push(name);
      continue;
    }
    const mgd2 = MGD2.exec(name);
    if (mgd2) {
      const first = `${mgd2[1]}${mgd2[2] === mgd2[2].toLowerCase() ? 'a' : 'A'}.${mgd2[3]}`;
      if (have.has(first)) {
        if (name === first) result.push(name);
        continue;
      }
    }
    result.push(name);
  }
  return result;
}

// The name an output is proposed under: the game's name without the
// extension or the piece or MGD2 suffix.
function baseName(source) {
  const piece = PIECE.exec(source);
  if (piece) return piece[1];
  const mgd2 = MGD2.exec(source);
  if (mgd2) return mgd2[1];
  const dot = source.lastIndexOf('.');
  return dot > 0 ? source.slice(0, dot) : source;
}

// A DOS name of at most `length` characters made of `base`.
const dosName = (base, length) => base.replace(/[^A-Za-z0-9_-]/g, '').slice(0, length).toUpperCase() || 'GAME';

// The name of the game of `source`: for floppy images, that of the game
// chosen on them (its file name without the folder), or, before info has
// told the games, the images' name without the number.
function gameBase(source) {
  if (!sequences.has(source)) return baseName(source);
  const game = chosenGame() || (diskGames.get(source) || [])[0];
  if (game) return baseName(game.slice(game.lastIndexOf('/') + 1));
  return source.replace(/(\.[^.]*)$/, '').replace(/[-_ ]*[0-9]*$/, '') || baseName(source);
}

function proposedName(source, layout) {
  const base = gameBase(source) || 'game';
  switch (layout) {
    case 'bin':
      return `${base}.bin`;
    case 'smd':
      return `${base}.smd`;
    case 'mgd2':
    case 'disk-mgd2':
      // A copier shows DOS names: eight characters, the last one the letter.
      return dosName(base, 7);
    case 'disk-fe':
      // The pieces NAME.1, NAME.2, ... go on the disks under DOS names.
      return dosName(base, 8);
    default:
      return base;
  }
}

// The floppy image targets: the layout the game is converted into first
// (none: the files go on the disks as they are).
const DISK = { 'disk-fe': 'fe', 'disk-mgd2': 'mgd2', 'disk-files': null };
const isDisk = (to) => Object.prototype.hasOwnProperty.call(DISK, to);

const NAMING = {
  bin: 'One file of this name: the cartridge as the console sees it.',
  smd: 'One file of this name: a 512-byte header, then the game in interlaced order.',
  fe: 'The pieces are NAME.1, NAME.2, …, of 512 KiB each and a header.',
  'fe-n': 'The pieces are NAME.1, NAME.2, …, in MGD2 order inside (for varnok -n).',
  mgd2:
    'The files are NAME followed by A, B, C, … (one for every 8 Mbit) and one extension for the ' +
    'whole game: .008 for 8 Mbit, .018 for 16 Mbit, .038 for a larger game (MD24017A.038). ' +
    'The copier shows DOS names: keep NAME to 7 letters or digits.',
  'disk-fe':
    'The game becomes an FE piece set, NAME.1, NAME.2, … (two pieces fill a 1.44 MB disk, one a ' +
    '720 KB disk), and the pieces go onto the images NAME-1.img, NAME-2.img, … The names on a disk ' +
    'are DOS names: keep NAME to 8 letters or digits.',
  'disk-mgd2':
    'The game becomes MGD2 files, NAMEA, NAMEB, … of 1 MiB each with the extension of its size ' +
    '(.008, .018 or .038), one on each 1.44 MB disk (none fits a 720 KB disk), on the images ' +
    'NAME-1.img, NAME-2.img, … Keep NAME to 7 letters or digits.',
  'disk-files':
    'Every file you chose goes onto the images NAME-1.img, NAME-2.img, … as it is, sets in order. ' +
    'Each file needs a DOS name (at most 8 characters, a dot and 3).',
};

// ---------------------------------------------------------------------------
// What info tells

function label(key) {
  return key.replace(/_/g, ' ');
}

// Shows any JSON value: objects as lists of names and values, arrays item by
// item. The keys are the program's own (see segacopier(1)).
function render(value) {
  if (value === null || typeof value !== 'object') {
    const span = document.createElement('span');
    span.textContent = value === null ? '—' : String(value);
    return span;
  }
  if (Array.isArray(value)) {
    if (value.every((v) => v === null || typeof v !== 'object')) {
      return render(value.map((v) => String(v)).join(', ') || '—');
    }
    const list = document.createElement('ol');
    for (const item of value) {
      const li = document.createElement('li');
      li.appendChild(render(item));
      list.appendChild(li);
    }
    return list;
  }
  const dl = document.createElement('dl');
  for (const [key, v] of Object.entries(value)) {
    const dt = document.createElement('dt');
    dt.textContent = label(key);
    const dd = document.createElement('dd');
    dd.appendChild(render(v));
    if (/finding|warning|problem/i.test(key) && Array.isArray(v) && v.length) {
      dd.classList.add('findings');
    }
    dl.append(dt, dd);
  }
  return dl;
}

const LAYOUT_NAMES = {
  bin: 'plain image',
  smd: '.smd file',
  fe: 'FE piece set, interlaced',
  'fe-n': 'FE piece set, not interlaced (varnok -n)',
  mgd2: 'MGD2 image files',
};

// The main facts of one source of segacopier's report (its keys are listed
// in segacopier(1)), as a list of names and values.
function summary(entry) {
  const rows = [];
  const add = (name, value, cls) => {
    if (value !== undefined && value !== null && value !== '') rows.push([name, String(value), cls]);
  };
  if (entry.error) add('Cannot be read', entry.error, 'findings');
  add('Layout', LAYOUT_NAMES[entry.layout] || entry.layout);
  if (Array.isArray(entry.recognised)) add('Because', inPageTerms(entry.recognised.join('; ')));
  const header = entry.game_header;
  if (header) add('Title', (header.overseas_title || header.domestic_title || '').trim());
  else if (entry.layout) add('Game header', 'none found');
  if (entry.size !== null && entry.size !== undefined) {
    add('Size', `${entry.mbit} Mbit (${Number(entry.size).toLocaleString('en')} bytes)`);
  }
  const sum = entry.checksum;
  if (sum) add('Checksum', sum.ok ? `${sum.stored} (right)` : `stored ${sum.stored}, computed ${sum.computed}`, sum.ok ? '' : 'findings');
  add('CRC32', entry.crc32);
  add('SHA-1', entry.sha1);
  if (entry.unpadded) {
    add('Without padding', `${Number(entry.unpadded.size).toLocaleString('en')} bytes: CRC32 ${entry.unpadded.crc32}, SHA-1 ${entry.unpadded.sha1}`);
  }
  if (Array.isArray(entry.findings) && entry.findings.length) {
    add('What is off', inPageTerms(entry.findings.join('\n')), 'findings');
  }
  const dl = document.createElement('dl');
  for (const [name, value, cls] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = name;
    const dd = document.createElement('dd');
    dd.textContent = value;
    if (cls) dd.className = cls;
    dl.append(dt, dd);
  }
  return dl;
}

// Shows info's reports: `groups` is [{source, entries}], the reports of one
// source each (one per game on floppy images).
function showInfo(groups, errLines) {
  const box = $('info');
  box.replaceChildren();
  for (const { source, entries } of groups) {
    const images = sequences.get(source);
    entries.forEach((entry) => {
      const section = document.createElement('section');
      section.className = 'source';
      const h = document.createElement('h3');
      // On floppy images: the images, and the game on them.
      const game = images ? gameOf(source, entry) : null;
      h.textContent = images ? images.join(', ') + (game ? `: ${game}` : '') : source;
      const details = document.createElement('details');
      const more = document.createElement('summary');
      more.textContent = 'Everything segacopier info tells';
      details.append(more, render(entry));
      section.append(h, summary(entry), details);
      box.appendChild(section);
    });
  }
  if (errLines.length) {
    const p = document.createElement('p');
    p.className = 'findings';
    p.textContent = inPageTerms(errLines.join('\n'));
    box.appendChild(p);
  }
}

// The game that info's report `entry` of the floppy images of `source` is
// of: its source is the images as named, then ": " and the game's name.
// Null for a report of images that could not be read at all.
function gameOf(source, entry) {
  const prefix = `${sourceArgs(source).join(', ')}: `;
  return entry && typeof entry.source === 'string' && entry.source.startsWith(prefix)
    ? entry.source.slice(prefix.length)
    : null;
}

// Runs segacopier info on the sources: once on every source that is not
// floppy images, and once on each sequence of floppy images (info reads
// floppy images named one after another as one sequence, so two sequences
// are never named together). Resolves with [{source, entries}] in the
// order of `sources`, or null when a run gave no report to match.
async function inspect() {
  $('info').textContent = 'Looking at the files…';
  const err = [];
  const runs = [];
  const plain = sources.filter((s) => !sequences.has(s));
  if (plain.length) runs.push(plain);
  for (const s of sources) if (sequences.has(s)) runs.push([s]);
  const groups = [];
  try {
    let matched = true;
    for (const run of runs) {
      const out = [];
      const args = ['info', '--json', ...run.flatMap(sourceArgs)];
      const result = await runTool(args, files, (stream, text) => (stream === 'out' ? out : err).push(text));
      let report = null;
      try {
        report = JSON.parse(out.join('\n'));
      } catch (e) {
        if (!err.length) err.push(`segacopier info gave no report (exit status ${result.status})`);
      }
      const entries = Array.isArray(report) ? report : report ? [report] : [];
      if (run.length === 1 && sequences.has(run[0])) {
        groups.push({ source: run[0], entries });
      } else if (entries.length === run.length) {
        run.forEach((source, i) => groups.push({ source, entries: [entries[i]] }));
      } else {
        // Not one report per source: shown as it came, matched to none.
        matched = false;
        groups.push({ source: run.join(', '), entries });
      }
    }
    const order = new Map(sources.map((s, i) => [s, i]));
    groups.sort((a, b) => (order.get(a.source) ?? -1) - (order.get(b.source) ?? -1));
    showInfo(groups, err);
    return matched ? groups : null;
  } catch (e) {
    showInfo([], [`The converter could not run: ${e.message}`]);
    return null;
  }
}

// How strongly info's report of a source says it is a game: a game header
// above all, then a size of at least 1 Mbit, then being readable at all.
function gameEvidence(entry) {
  if (!entry || entry.error) return 0;
  let score = 1;
  if (entry.game_header) score += 4;
  if (Number(entry.size) >= 131072) score += 2;
  return score;
}

// The report of `entries` that is most likely a game; the first among
// equals.
function likeliest(entries) {
  let best = 0;
  for (let i = 1; i < entries.length; i++) {
    if (gameEvidence(entries[i]) > gameEvidence(entries[best])) best = i;
  }
  return best;
}

// Offers the games on the floppy images of the chosen source, when they
// hold more than one: the choice that --game NAME makes.
function offerGames() {
  const source = $('source').value;
  const games = diskGames.get(source) || [];
  const select = $('game');
  // Filled anew for another source, or once info has told its games.
  const shown = [source, ...games].join('\n');
  if (select.dataset.shown !== shown) {
    select.dataset.shown = shown;
    select.replaceChildren(...games.map((g) => new Option(g, g)));
    if (games.length) select.value = games[likelyGame.get(source) || 0];
  }
  $('game-field').hidden = games.length < 2 || $('to').value === 'disk-files';
}

async function takeFiles(list) {
  const picked = Array.from(list);
  if (!picked.length) return;
  files = await Promise.all(
    picked.map(async (f) => ({ name: f.name, data: await f.arrayBuffer(), lastModified: f.lastModified })),
  );
  files.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  patches = files.filter((f) => patchKind(f.data)).map((f) => ({ name: f.name, kind: patchKind(f.data) }));
  const patchNames = new Set(patches.map((p) => p.name));
  const rest = files.filter((f) => !patchNames.has(f.name));
  const floppies = rest.filter((f) => isFloppy(f.name, f.data)).map((f) => f.name);
  // Each sequence of floppy images is one source, named by its first image.
  sequences = new Map(floppySequences(floppies).map((images) => [images[0], images]));
  diskGames = new Map();
  likelyGame = new Map();
  const others = findSources(rest.map((f) => f.name).filter((n) => !floppies.includes(n)));
  sources = [...others, ...sequences.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  // A patch chosen with the game is meant for it: the first is proposed.
  $('patch').replaceChildren(
    new Option('none', ''),
    ...patches.map((p) => new Option(`${p.name} (${p.kind})`, p.name)),
  );
  $('patch').value = patches.length ? patches[0].name : '';
  const select = $('source');
  select.replaceChildren(
    ...sources.map((s) => {
      const option = document.createElement('option');
      option.value = s;
      const images = sequences.get(s);
      option.textContent = !images
        ? s
        : images.length <= 3
          ? images.join(', ')
          : `${images[0]} … ${images[images.length - 1]} (${images.length} floppy images)`;
      return option;
    }),
  );
  $('convert').disabled = sources.length === 0;
  proposeName();
  clearResult();
  if (!sources.length) {
    $('info').textContent = 'These are patches only: choose the game with them.';
    return;
  }
  const groups = await inspect();
  if (!groups) return;
  for (const { source, entries } of groups) {
    if (!sequences.has(source)) continue;
    const games = entries.map((e) => gameOf(source, e));
    if (games.every((g) => g !== null)) {
      diskGames.set(source, games);
      likelyGame.set(source, likeliest(entries));
    }
  }
  if (groups.length === sources.length && sources.length > 1) {
    // The source whose likeliest game is the likeliest of all.
    const best = likeliest(groups.map((g) => g.entries[likeliest(g.entries)]));
    select.value = groups[best].source;
  }
  proposeName();
}

// ---------------------------------------------------------------------------
// Converting

function proposeName() {
  const to = $('to').value;
  $('naming').textContent = NAMING[to] || '';
  $('disk-fields').hidden = !isDisk(to);
  // Every file goes on the disks as it is: there is no one game to read.
  const asTheyAre = to === 'disk-files';
  $('from-field').hidden = asTheyAre;
  $('source-field').hidden = asTheyAre || sources.length < 2;
  offerGames();
  $('patch-fields').hidden = asTheyAre || !patches.length;
  const patch = chosenPatch();
  $('base-field').hidden = !patch || patch.kind !== 'IPS';
  if (isDisk(to)) $('convert').textContent = 'Make the disk images';
  else $('convert').textContent = patch ? 'Patch and convert' : 'Convert';
  if ($('source').value) $('dest').value = proposedName($('source').value, to);
}

// The patch to apply, {name, kind}, or null; none for the files as they are.
function chosenPatch() {
  if ($('to').value === 'disk-files') return null;
  return patches.find((p) => p.name === $('patch').value) || null;
}

let urls = [];

function clearResult() {
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  $('status').textContent = '';
  $('status').className = '';
  delete $('status').dataset.exit;
  $('error').textContent = '';
  $('log').replaceChildren();
  $('downloads').replaceChildren();
}

function addDownload(name, bytes, text) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  urls.push(url);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.textContent = text;
  const li = document.createElement('li');
  li.appendChild(a);
  $('downloads').appendChild(li);
}

// The program's messages name its options; the page names its own controls
// for them ("Read it as: FE piece set, not interlaced" for --from fe-n, "Read
// it as" for --from alone).
const controlLabel = (id) =>
  $(id)
    .labels[0].textContent.replace(/\s+/g, ' ')
    .trim()
    .replace(/ \(optional\)$/, '');

function controlText(id, value) {
  const option = [...$(id).options].find((o) => o.value === value);
  return option ? `${controlLabel(id)}: ${option.textContent}` : null;
}

function inPageTerms(text) {
  return text
    .replace(/--(from|to|format|base)[ =]([A-Za-z0-9.-]*[A-Za-z0-9])/g, (whole, option, value) => {
      const named = controlText(option, value);
      return named ? `“${named}”` : whole;
    })
    .replace(/--game NAME\b/g, () => `“${controlLabel('game')}”`)
    .replace(/--(from|to|format|label|base|patch|fix-checksum|game)(?![A-Za-z0-9-])/g, (whole, option) => `“${controlLabel(option)}”`);
}

// An argument as a POSIX shell would need it typed: quoted where it holds
// anything but letters, digits and a few safe characters.
function shellQuote(arg) {
  return /^[A-Za-z0-9_@%+=:,./-]+$/.test(arg) ? arg : `'${arg.replace(/'/g, "'\\''")}'`;
}

function finish(text, exit, bad) {
  const status = $('status');
  status.textContent = text;
  status.className = bad ? 'bad' : 'ok';
  status.dataset.exit = String(exit);
}

function checkName(name) {
  if (name === '' || name === '.' || name === '..') return 'Give the output a name.';
  if (/[/\\]/.test(name)) return 'The name is a file name: no / or \\ in it.';
  return null;
}

async function convert(event) {
  event.preventDefault();
  clearResult();
  const source = $('source').value;
  const from = $('from').value;
  const to = $('to').value;
  const dest = $('dest').value.trim();
  const wrong = checkName(dest);
  if (wrong) {
    $('error').textContent = wrong;
    finish('Not started.', '', true);
    $('dest').focus();
    return;
  }
  // segacopier patch reads a game off one floppy image that holds it alone.
  const images = sequences.get(source);
  if (chosenPatch() && images && (images.length > 1 || chosenGame())) {
    $('error').textContent =
      'segacopier patch reads a game off a single floppy image that holds no other game, and ' +
      `${images.join(', ')} ${images.length > 1 ? 'are several images' : 'holds several games'}. ` +
      'Make a plain image of the game first (“Patch to apply: none”, “Make: plain image (.bin)”), ' +
      'then choose that image with the patch.';
    finish('Not started.', '', true);
    $('error').focus();
    return;
  }
  const steps = plan(source, from, to, dest);
  const log = $('log');
  const errors = [];
  $('convert').disabled = true;
  $('status').textContent = isDisk(to) ? 'Making the disk images…' : 'Converting…';
  let shownStep = -1;
  try {
    const result = await runTool({ steps }, files, (stream, text, step) => {
      if (step !== shownStep) {
        // The command of this step, as one would type it.
        shownStep = step;
        const cmd = document.createElement('span');
        cmd.className = 'cmd';
        cmd.textContent = `$ ${TOOL} ${steps[step].args.map(shellQuote).join(' ')}\n`;
        log.appendChild(cmd);
      }
      const line = document.createElement('span');
      line.textContent = `${text}\n`;
      if (stream === 'err') {
        line.className = 'err';
        errors.push(text);
      }
      log.appendChild(line);
      log.scrollTop = log.scrollHeight;
    });
    if (result.status === 0) {
      finish(`Finished (exit status 0): ${result.outputs.length} file(s) made.`, 0, false);
      // A warning (an IPS patch that looks made for a headered game, say)
      // is told in the page's terms too.
      if (errors.length) $('error').textContent = inPageTerms(errors.join('\n'));
    } else {
      const which = steps.length > 1 ? ` in segacopier ${steps[result.steps - 1].args[0]}` : '';
      finish(`Failed${which} (exit status ${result.status}).`, result.status, true);
      $('error').textContent = inPageTerms(errors.join('\n')) || 'The program ended with a failure.';
    }
    for (const o of result.outputs) {
      addDownload(o.name, o.data, `${o.name} (${o.data.byteLength.toLocaleString('en')} bytes)`);
    }
    if (result.outputs.length > 1) addZipDownload(`${dest}.zip`, result.outputs);
  } catch (e) {
    finish('The converter could not run.', '', true);
    $('error').textContent = e.message;
  } finally {
    $('convert').disabled = false;
  }
  // The keyboard goes on from the result: the first download, or the message.
  const first = $('downloads').querySelector('a');
  if (first) first.focus();
  else if ($('error').textContent) $('error').focus();
  else $('status').focus();
}

// The link of the .zip of every output: the Worker makes it when the link is
// first followed, and the browser then downloads it.
function addZipDownload(name, outputs) {
  const a = document.createElement('a');
  a.href = '#';
  a.download = name;
  a.textContent = 'all as .zip';
  a.addEventListener('click', async (event) => {
    if (a.dataset.made) return;
    event.preventDefault();
    if (a.dataset.making) return;
    a.dataset.making = 'yes';
    a.textContent = 'all as .zip (making it…)';
    try {
      const made = await ask({ type: 'zip', files: outputs.map((o) => ({ name: o.name, data: o.data })) });
      const url = URL.createObjectURL(new Blob([made.data], { type: 'application/zip' }));
      urls.push(url);
      a.href = url;
      a.dataset.made = 'yes';
      a.textContent = `all as .zip (${made.data.byteLength.toLocaleString('en')} bytes)`;
      a.click();
    } catch (e) {
      a.textContent = 'all as .zip';
      $('error').textContent = `The .zip could not be made: ${e.message}`;
    } finally {
      delete a.dataset.making;
    }
  });
  const li = document.createElement('li');
  li.appendChild(a);
  $('downloads').appendChild(li);
}

// The runs of the program that make `to`: one conversion; or floppy images of
// every file as it is; or a conversion into set/ and the floppy images of the
// files it made. The converted files get the game's modification time, so
// that the disks date them as the game and the same game gives the same
// images.
function plan(source, from, to, dest) {
  // The game in the layout `layout` at `target`: converted, or patched.
  const make = (layout, target) => {
    const patch = chosenPatch();
    const args = patch ? ['patch', '--verbose', '-p', `${IN}/${patch.name}`] : ['convert', '--verbose'];
    if (from) args.push('--from', from);
    const game = chosenGame();
    if (game) args.push('--game', game);
    if (patch && patch.kind === 'IPS' && $('base').value !== 'bin') args.push('--base', $('base').value);
    if (patch && $('fix-checksum').checked) args.push('--fix-checksum');
    args.push('--to', layout, ...sourceArgs(source), target);
    return args;
  };
  if (!isDisk(to)) return [{ args: make(to, `${OUT}/${dest}`) }];
  const disk = ['disk', '--format', $('format').value];
  const label = $('label').value;
  if (label !== '') disk.push('--label', label);
  disk.push(`${OUT}/${dest}`);
  if (DISK[to] === null) {
    // Every file, patches too.
    const all = findSources(files.map((f) => f.name));
    return [{ args: [...disk, ...all.map((s) => `${IN}/${s}`)] }];
  }
  const mtime = files.find((f) => f.name === source).lastModified;
  return [{ args: make(DISK[to], `${SET}/${dest}`), mtime }, { args: [...disk, `${SET}/${dest}`] }];
}

// ---------------------------------------------------------------------------
// Wiring

// The input is emptied once its files are taken, so that choosing the same
// file again (changed meanwhile, say) reads it again.
$('files').addEventListener('change', (e) => {
  const picked = Array.from(e.target.files);
  e.target.value = '';
  takeFiles(picked);
});
const drop = $('drop');
drop.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  takeFiles(e.dataTransfer.files);
});
$('to').addEventListener('change', proposeName);
$('source').addEventListener('change', proposeName);
$('game').addEventListener('change', proposeName);
$('patch').addEventListener('change', proposeName);
$('convert-form').addEventListener('submit', convert);
proposeName();
if (typeof WebAssembly !== 'object' || typeof Worker !== 'function') {
  $('error').textContent = 'This browser cannot run the converter: it needs WebAssembly and Web Workers.';
} else {
  preload();
}
