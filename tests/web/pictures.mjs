// Pictures for the web test: the headless host's PBM frames, Chromium's PNG screenshots, and the
// comparison of a scaled screenshot with an LCD frame.
import { inflateSync } from 'node:zlib';

// Binary PBM (P4): rows packed eight pixels a byte, most significant bit first, 1 = black.
export function readPbm(bytes) {
  let at = 0;
  const fields = [];
  while (fields.length < 3) {
    while (at < bytes.length && /\s/.test(String.fromCharCode(bytes[at]))) ++at;
    if (bytes[at] === 0x23) {
      // a comment runs to the end of its line
      while (at < bytes.length && bytes[at] !== 0x0a) ++at;
      continue;
    }
    let field = '';
    while (at < bytes.length && !/\s/.test(String.fromCharCode(bytes[at])))
      field += String.fromCharCode(bytes[at++]);
    fields.push(field);
  }
  if (fields[0] !== 'P4') throw new Error('not a binary PBM');
  ++at; // the single whitespace byte before the pixels
  const width = Number(fields[1]);
  const height = Number(fields[2]);
  const stride = Math.ceil(width / 8);
  const black = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x)
      black[y * width + x] = (bytes[at + y * stride + (x >> 3)] >> (7 - (x & 7))) & 1;
  return { width, height, black };
}

// 8-bit RGB or RGBA, not interlaced: what Chromium writes for a screenshot.
export function readPng(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 8;
  let width = 0,
    height = 0,
    channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = view.getUint32(at + 8);
      height = view.getUint32(at + 12);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0)
        throw new Error(`unexpected PNG: depth ${depth}, colour type ${colour}`);
      channels = colour === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rgb = new Uint8Array(width * height * 3);
  const previous = new Uint8Array(stride);
  const row = new Uint8Array(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? row[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a),
          pb = Math.abs(p - b),
          pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = v & 0xff;
    }
    for (let x = 0; x < width; ++x)
      for (let k = 0; k < 3; ++k) rgb[(y * width + x) * 3 + k] = row[x * channels + k];
    previous.set(row);
  }
  return { width, height, rgb };
}

// Reads a screenshot of the LCD back into a frame: it must be the LCD at a whole scale, each LCD
// pixel a square of one colour (crisp scaling), dark or pale. Returns { frame } or { error }.
export function frameFromScreenshot(png, lcdWidth, lcdHeight) {
  const scale = png.width / lcdWidth;
  if (!Number.isInteger(scale) || png.height !== lcdHeight * scale)
    return {
      error:
        `a ${png.width} x ${png.height} picture is not ${lcdWidth} x ${lcdHeight} ` +
        'at a whole scale',
    };
  const black = new Uint8Array(lcdWidth * lcdHeight);
  for (let y = 0; y < png.height; ++y) {
    for (let x = 0; x < png.width; ++x) {
      const at = (y * png.width + x) * 3;
      const level = (png.rgb[at] + png.rgb[at + 1] + png.rgb[at + 2]) / 3;
      const dark = level < 0x80 ? 1 : 0;
      const cell = Math.floor(y / scale) * lcdWidth + Math.floor(x / scale);
      if (x % scale === 0 && y % scale === 0) black[cell] = dark;
      else if (black[cell] !== dark)
        return { error: `LCD pixel (${(x / scale) | 0}, ${(y / scale) | 0}) is not one colour` };
    }
  }
  return { frame: { width: lcdWidth, height: lcdHeight, black }, scale };
}

// Where two frames differ: null when equal, otherwise a short description for the failure.
export function difference(actual, expected) {
  if (actual.width !== expected.width || actual.height !== expected.height)
    return `size ${actual.width} x ${actual.height}, expected ${expected.width} x ${expected.height}`;
  let count = 0,
    first = null;
  for (let i = 0; i < actual.black.length; ++i) {
    if (actual.black[i] === expected.black[i]) continue;
    if (first === null) first = [i % actual.width, Math.floor(i / actual.width)];
    ++count;
  }
  return count === 0 ? null : `${count} pixels differ, the first at (${first})`;
}
