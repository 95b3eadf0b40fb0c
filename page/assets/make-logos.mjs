#!/usr/bin/env node
// Draws the two brand logos of the client document and writes them as RGBA PNG files:
//   logo-large.png  494 × 342  opening animation and the sign-in brand panel
//   logo-small.png  128 × 89   page header and the buyer chooser
//   icon.png        64 × 64    the document's icon: the globe and its orbit, without the wordmark
// The artwork: a navy-to-cobalt globe with pale meridians, a gold orbit passing round it with a
// gold moon, and a tail that turns the globe into a Q; under it the wordmark QUENOR drawn in
// strokes, and on the large logo the line GLOBAL between two gold rules.
// Every shape is a signed distance function, so edges are anti-aliased analytically; the PNG
// is encoded here with node:zlib. Run again after changing the drawing:
//   node page/assets/make-logos.mjs
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// Brand colours as [r, g, b].
const NAVY = [7, 16, 68];
const NAVY2 = [17, 30, 107];
const COBALT = [11, 77, 169];
const GOLD = [228, 189, 104];
const WHITE = [255, 255, 255];

// ---- Distance functions (negative inside, in the drawing's units) ----

const hyp = Math.hypot;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/** Distance to the segment a-b. */
function segDist(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy || 1), 0, 1);
  return hyp(px - ax - t * dx, py - ay - t * dy);
}

/** A stroke of width w along the polyline pts (round ends and joins). */
function polyline(pts, w) {
  return (x, y) => {
    let d = Infinity;
    for (let i = 1; i < pts.length; i++) d = Math.min(d, segDist(x, y, ...pts[i - 1], ...pts[i]));
    return d - w / 2;
  };
}

/** A stroke of width w along the circle arc (centre, radius r) from angle a0 to a1 (radians, clockwise on screen). */
function arc(cx, cy, r, a0, a1, w) {
  const end0 = [cx + r * Math.cos(a0), cy + r * Math.sin(a0)];
  const end1 = [cx + r * Math.cos(a1), cy + r * Math.sin(a1)];
  const span = a1 - a0;
  return (x, y) => {
    let a = Math.atan2(y - cy, x - cx) - a0;
    a = ((a % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI);
    if (a <= span) return Math.abs(hyp(x - cx, y - cy) - r) - w / 2;
    return Math.min(hyp(x - end0[0], y - end0[1]), hyp(x - end1[0], y - end1[1])) - w / 2;
  };
}

const disc = (cx, cy, r) => (x, y) => hyp(x - cx, y - cy) - r;

/** Approximate distance to an ellipse outline (radii rx, ry, turned by rot), as a stroke of width w. */
function ellipseRing(cx, cy, rx, ry, rot, w, keep = () => true) {
  const c = Math.cos(rot);
  const s = Math.sin(rot);
  return (x, y) => {
    const u = (x - cx) * c + (y - cy) * s;
    const v = -(x - cx) * s + (y - cy) * c;
    if (!keep(u, v)) return Infinity;
    const k0 = hyp(u / rx, v / ry);
    const k1 = hyp(u / (rx * rx), v / (ry * ry));
    return Math.abs((k0 * (k0 - 1)) / k1) - w / 2;
  };
}

const union = (...fs) => (x, y) => Math.min(...fs.map((f) => f(x, y)));
const intersect = (a, b) => (x, y) => Math.max(a(x, y), b(x, y));

// ---- Stroke letters on a box: left x, top y, width w, cap height h, stroke s ----

const LETTERS = {
  Q: (x, y, w, h, s) => union(stadiumRing(x, y, w, h, s), polyline([[x + w * 0.55, y + h * 0.68], [x + w * 1.02, y + h * 1.04]], s)),
  O: (x, y, w, h, s) => stadiumRing(x, y, w, h, s),
  U: (x, y, w, h, s) => {
    const r = (w - s) / 2;
    const cy = y + h - s / 2 - r;
    return union(polyline([[x + s / 2, y + s / 2], [x + s / 2, cy]], s),
      polyline([[x + w - s / 2, y + s / 2], [x + w - s / 2, cy]], s),
      arc(x + w / 2, cy, r, 0, Math.PI, s));
  },
  E: (x, y, w, h, s) => union(polyline([[x + w - s / 2, y + s / 2], [x + s / 2, y + s / 2], [x + s / 2, y + h - s / 2], [x + w - s / 2, y + h - s / 2]], s),
    polyline([[x + s / 2, y + h / 2], [x + w * 0.78, y + h / 2]], s)),
  N: (x, y, w, h, s) => polyline([[x + s / 2, y + h - s / 2], [x + s / 2, y + s / 2], [x + w - s / 2, y + h - s / 2], [x + w - s / 2, y + s / 2]], s),
  R: (x, y, w, h, s) => {
    const r = (h / 2 - s / 2) / 2;
    const bx = x + w - s / 2 - r;
    return union(polyline([[x + s / 2, y + h - s / 2], [x + s / 2, y + s / 2], [bx, y + s / 2]], s),
      arc(bx, y + s / 2 + r, r, -Math.PI / 2, Math.PI / 2, s),
      polyline([[bx, y + h / 2], [x + s / 2, y + h / 2]], s),
      polyline([[x + w * 0.48, y + h / 2], [x + w - s / 2, y + h - s / 2]], s));
  },
  G: (x, y, w, h, s) => {
    const r = (w - s) / 2;
    const top = y + s / 2 + r;
    const bottom = y + h - s / 2 - r;
    return union(arc(x + w / 2, top, r, Math.PI, 1.85 * Math.PI, s),
      polyline([[x + s / 2, top], [x + s / 2, bottom]], s),
      arc(x + w / 2, bottom, r, 0, Math.PI, s),
      polyline([[x + w - s / 2, bottom], [x + w - s / 2, y + h * 0.56], [x + w * 0.55, y + h * 0.56]], s));
  },
  L: (x, y, w, h, s) => polyline([[x + s / 2, y + s / 2], [x + s / 2, y + h - s / 2], [x + w - s / 2, y + h - s / 2]], s),
  B: (x, y, w, h, s) => {
    const r1 = (h / 2 - s / 2) / 2;
    const r2 = r1;
    const b1 = x + w - s / 2 - r1 - w * 0.06;
    const b2 = x + w - s / 2 - r2;
    return union(polyline([[b1, y + s / 2], [x + s / 2, y + s / 2], [x + s / 2, y + h - s / 2], [b2, y + h - s / 2]], s),
      arc(b1, y + s / 2 + r1, r1, -Math.PI / 2, Math.PI / 2, s),
      polyline([[x + s / 2, y + h / 2], [b2, y + h / 2]], s),
      arc(b2, y + h - s / 2 - r2, r2, -Math.PI / 2, Math.PI / 2, s));
  },
  A: (x, y, w, h, s) => union(polyline([[x + s / 2, y + h - s / 2], [x + w / 2, y + s / 2], [x + w - s / 2, y + h - s / 2]], s),
    polyline([[x + w * 0.27, y + h * 0.64], [x + w * 0.73, y + h * 0.64]], s)),
};

/** The outline of a stadium (a rectangle with fully rounded ends) filling the box. */
function stadiumRing(x, y, w, h, s) {
  const r = (w - s) / 2;
  const cx = x + w / 2;
  return (px, py) => Math.abs(segDist(px, py, cx, y + s / 2 + r, cx, y + h - s / 2 - r) - r) - s / 2;
}

/** A word of stroke letters centred on cx, top at y. */
function word(text, cx, y, w, h, s, gap) {
  const total = text.length * w + (text.length - 1) * gap;
  const x0 = cx - total / 2;
  return union(...[...text].map((ch, i) => LETTERS[ch](x0 + i * (w + gap), y, w, h, s)));
}

// ---- The scene: layers painted bottom to top, each a shape and a paint ----

/** A paint that blends linearly from colour a at point p0 to colour b at point p1. */
function gradient(a, b, [x0, y0], [x1, y1]) {
  const dx = x1 - x0;
  const dy = y1 - y0;
  const len2 = dx * dx + dy * dy;
  return (x, y) => {
    const t = clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0, 1);
    return a.map((v, i) => v + (b[i] - v) * t);
  };
}

const solid = (rgb) => () => rgb;

/** Layers of a logo drawn in a 494 × 342 design box. The compact form leaves out the GLOBAL line. */
function logoLayers(compact, mark = false) {
  const cx = 247;
  const cy = compact ? 112 : 112;
  const R = compact ? 84 : 74;
  const tilt = -0.36;
  const orbit = (front, w) => ellipseRing(cx, cy, R * 1.62, R * 0.46, tilt, w, (u, v) => (front ? v > 0 : v <= 0));
  const globe = disc(cx, cy, R);
  // The point of the orbit at parameter angle t (front half for 0 < t < π).
  const orbitPoint = (t) => {
    const u = R * 1.62 * Math.cos(t);
    const v = R * 0.46 * Math.sin(t);
    return [cx + u * Math.cos(tilt) - v * Math.sin(tilt), cy + u * Math.sin(tilt) + v * Math.cos(tilt)];
  };
  const inGlobe = (f) => intersect(f, (x, y) => globe(x, y) + 3);
  const layers = [
    { shape: orbit(false, 7), paint: solid(GOLD), alpha: 0.75 },
    { shape: globe, paint: gradient(NAVY2, COBALT, [cx - R, cy - R], [cx + R, cy + R]) },
    { shape: inGlobe(union(
      ellipseRing(cx, cy, R * 0.42, R, 0, 3.2),
      ellipseRing(cx, cy, R * 0.8, R, 0, 3.2),
      polyline([[cx - R, cy], [cx + R, cy]], 3.2),
      polyline([[cx - R, cy - R * 0.5], [cx + R, cy - R * 0.5]], 3.2),
      polyline([[cx - R, cy + R * 0.5], [cx + R, cy + R * 0.5]], 3.2),
    )), paint: solid(WHITE), alpha: 0.26 },
    // The Q's tail, leaving the globe at the lower right.
    { shape: polyline([[cx + R * 0.5, cy + R * 0.55], [cx + R * 1.02, cy + R * 1.07]], compact ? 20 : 17), paint: solid(NAVY) },
    { shape: orbit(true, 7), paint: solid(GOLD) },
    { shape: disc(...orbitPoint(2.45), compact ? 12 : 10), paint: solid(GOLD) },
  ];
  if (mark) return layers;
  if (compact) {
    layers.push({ shape: word('QUENOR', cx, 232, 44, 62, 12.5, 14), paint: solid(NAVY) });
  } else {
    layers.push({ shape: word('QUENOR', cx, 216, 38, 52, 10, 13), paint: solid(NAVY) });
    layers.push({ shape: word('GLOBAL', cx, 290, 17, 22, 4.4, 11), paint: solid(COBALT) });
    layers.push({ shape: union(polyline([[104, 301], [150, 301]], 3), polyline([[344, 301], [390, 301]], 3)), paint: solid(GOLD) });
  }
  return layers;
}

/**
 * Renders the layers into an RGBA buffer of width × height: the part of the design box that
 * starts at (left, top) and is `span` wide (the whole box by default), scaled to fit.
 */
function render(width, height, layers, { left = 0, top = 0, span = 494 } = {}) {
  const scale = width / span;
  const rgba = Buffer.alloc(width * height * 4);
  for (let py = 0; py < height; py++) {
    for (let px = 0; px < width; px++) {
      const x = left + (px + 0.5) / scale;
      const y = top + (py + 0.5) / scale;
      // Premultiplied "over" compositing.
      let r = 0, g = 0, b = 0, a = 0;
      for (const layer of layers) {
        const cover = clamp(0.5 - layer.shape(x, y) * scale, 0, 1) * (layer.alpha ?? 1);
        if (cover <= 0) continue;
        const [lr, lg, lb] = layer.paint(x, y);
        r = lr * cover + r * (1 - cover);
        g = lg * cover + g * (1 - cover);
        b = lb * cover + b * (1 - cover);
        a = cover + a * (1 - cover);
      }
      const o = (py * width + px) * 4;
      if (a > 0) {
        rgba[o] = Math.round(r / a);
        rgba[o + 1] = Math.round(g / a);
        rgba[o + 2] = Math.round(b / a);
      }
      rgba[o + 3] = Math.round(a * 255);
    }
  }
  return rgba;
}

// ---- PNG encoding ----

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

/** An 8-bit RGBA PNG file of the pixels. */
export function encodePng(width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;   // bit depth
  header[9] = 6;   // colour type: RGBA
  const rows = Buffer.alloc(height * (width * 4 + 1));
  for (let y = 0; y < height; y++) {
    rows[y * (width * 4 + 1)] = 0;   // filter: none
    rgba.copy(rows, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  for (const [name, width, height, compact] of [['logo-large.png', 494, 342, false], ['logo-small.png', 128, 89, true]]) {
    const png = encodePng(width, height, render(width, height, logoLayers(compact)));
    fs.writeFileSync(path.join(here, name), png);
    console.log(`${name}: ${width} × ${height}, ${png.length} bytes`);
  }
  // The mark alone, in the square round the globe, its orbit and the Q's tail.
  const icon = encodePng(64, 64, render(64, 64, logoLayers(true, true), { left: 105, top: -27, span: 284 }));
  fs.writeFileSync(path.join(here, 'icon.png'), icon);
  console.log(`icon.png: 64 × 64, ${icon.length} bytes`);
}
