// Games in every layout, written from the byte rules of each layout (not by
// the programs under test).

export const KB16 = 16384;
export const UNIT = 1048576;

function text(bytes, at, s) {
  bytes.write(s, at, 'latin1');
}

// A plain image of `size` bytes with a game header whose checksum is right,
// and a pattern that differs in every 16-bit word after it.
export function plainImage(size, title) {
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
export function fePayload(plain) {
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
export function mgd2Data(plain) {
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

export function pieceHeader(payloadBytes, last) {
  const h = Buffer.alloc(512);
  h[0] = (payloadBytes / KB16) & 0xff;
  h[1] = 0x03;
  h[2] = last ? 0x00 : 0x40;
  h[8] = 0xaa;
  h[9] = 0xbb;
  h[10] = 0x06;
  return h;
}

export function pieces(prefix, payload) {
  const files = {};
  const count = Math.ceil(payload.length / 524288);
  for (let n = 0; n < count; n++) {
    const part = payload.subarray(n * 524288, (n + 1) * 524288);
    files[`${prefix}.${n + 1}`] = Buffer.concat([pieceHeader(part.length, n === count - 1), part]);
  }
  return files;
}
