// Cheap checks of the style sheets and the brand assets: every custom property used is
// defined, colours are named only in the tokens file, the logos have their exact sizes, and
// the built document carries the sheets and the opening animation where the page expects them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPage, loadSettings } from '../../build.mjs';

const pageDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const stylesDir = path.join(pageDir, 'styles');

/**
 * Every .css file under page/styles and the company console's page/admin/styles (which uses the
 * same tokens), as [relative path, text without comments].
 */
function sheets() {
  const found = [];
  const walk = (dir, base) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file, base);
      else if (entry.name.endsWith('.css')) {
        found.push([path.relative(base, file), fs.readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '')]);
      }
    }
  };
  walk(stylesDir, stylesDir);
  walk(path.join(pageDir, 'admin', 'styles'), pageDir);
  return found;
}

/** The values of the declarations of a sheet (the text after a colon, up to ; or }). */
function declarationValues(css) {
  return [...css.matchAll(/:([^;{}]*)(?=[;}])/g)].map((m) => m[1]);
}

/** The blocks of tokens.css: the condition ('' for none, else the media query) and its :root declarations. */
function tokenBlocks() {
  const tokens = sheets().find(([name]) => name === 'tokens.css')[1];
  return [...tokens.matchAll(/(@media[^{]*\{)?\s*([^{}@]+)\{([^}]*)\}\s*\}?/g)].map((m) => ({
    media: (m[1] || '').replace('{', '').trim(),
    selector: m[2].trim(),
    declarations: m[3].split(';').map((d) => d.trim()).filter(Boolean),
  }));
}

/** The custom properties of one block of tokens.css, as a Map of name to value. */
function tokenMap(media) {
  const block = tokenBlocks().find((b) => b.media === media);
  return new Map(block.declarations.map((d) => {
    const at = d.indexOf(':');
    return [d.slice(0, at).trim(), d.slice(at + 1).trim()];
  }));
}

const CONTRAST_MORE = '@media (prefers-contrast: more)';
const FORCED_COLOURS = '@media (forced-colors: active)';

test('tokens.css holds only custom properties, on :root, and the contrast and forced-colour layers', () => {
  const blocks = tokenBlocks();
  assert.deepEqual(blocks.map((b) => [b.media, b.selector]), [['', ':root'], [CONTRAST_MORE, ':root'], [FORCED_COLOURS, ':root']]);
  for (const b of blocks) {
    for (const d of b.declarations) assert.match(d, /^--[\w-]+\s*:/, d);
  }
});

test('the contrast and forced-colour layers change only tokens the default look defines', () => {
  const defaults = tokenMap('');
  for (const media of [CONTRAST_MORE, FORCED_COLOURS]) {
    const unknown = [...tokenMap(media).keys()].filter((name) => !defaults.has(name));
    assert.deepEqual(unknown, [], media);
  }
});

/** A token's colour in a layer: its value there, else the default one, with var() followed. */
function colourOf(name, layer) {
  let value = layer.get(name) ?? tokenMap('').get(name);
  for (let hops = 0; /^var\(/.test(value ?? '') && hops < 5; hops++) {
    const inner = /^var\((--[\w-]+)\)$/.exec(value)[1];
    value = layer.get(inner) ?? tokenMap('').get(inner);
  }
  assert.match(value ?? '', /^#[0-9a-f]{6}$/i, `${name} is a plain colour`);
  return value;
}

/** The WCAG contrast ratio of two #rrggbb colours. */
function contrast(a, b) {
  const luminance = (hex) => {
    const [r, g, bl] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
      .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// What axe cannot judge in the browser: inks over gradients and see-through bars, measured here
// against the lightest and darkest colour each one meets, and the borders of controls (3:1).
const CONTRAST_CASES = [
  // [ink or border token, surface token, least ratio]
  ['--caption-ink', '--metric-to', 4.5],
  ['--caption-ink', '--metric-from', 4.5],
  ['--tab-ink', '--white', 4.5],
  ['--tab-ink', '--tabs-line', 4.5],
  ['--small-ink', '--quenor-paper', 4.5],
  ['--small-ink', '--info-bg', 4.5],
  ['--sub-ink', '--quenor-paper', 4.5],
  ['--neutral-ink', '--neutral-bg', 4.5],
  ['--label-ink', '--table-head-bg', 4.5],
  ['--workspace-note-ink', '--workspace-fabric-bg', 4.5],
  ['--workspace-desc-ink', '--workspace-ship-wash', 4.5],
  ['--fabric-sub-ink', '--quenor-cobalt', 4.5],
  ['--fabric-sub-ink', '--quenor-navy', 4.5],
  ['--fabric-caption-ink', '--white', 4.5],
  ['--fabric-tile-caption', '--fabric-tile-bg', 4.5],
  ['--fabric-empty-ink', '--fabric-empty-bg', 4.5],
  ['--fabric-status-used-ink', '--fabric-status-used-bg', 4.5],
  ['--placeholder-ink', '--field-bg', 4.5],
  ['--scanhero-placeholder-ink', '--scanhero-to', 4.5],
  ['--field-line', '--white', 3],
  ['--field-line', '--quenor-paper', 3],
  ['--mini-line', '--white', 3],
  ['--chip-line', '--white', 3],
  ['--secondary-line', '--white', 3],
  ['--country-line', '--white', 3],
  ['--opbtn-line', '--white', 3],
  ['--style-result-line', '--white', 3],
  ['--workspace-line', '--page-top', 3],
  ['--danger-line', '--white', 3],
  ['--scanhero-field-line', '--quenor-navy', 3],
  ['--scanhero-field-line', '--scanhero-to', 3],
];

test('with the contrast preference, every ink reaches 4.5:1 and every control border 3:1 on its surface', () => {
  const layer = tokenMap(CONTRAST_MORE);
  const short = CONTRAST_CASES
    .map(([ink, surface, least]) => [ink, surface, least, contrast(colourOf(ink, layer), colourOf(surface, layer))])
    .filter(([, , least, ratio]) => ratio < least)
    .map(([ink, surface, least, ratio]) => `${ink} on ${surface}: ${ratio.toFixed(2)} < ${least}`);
  assert.deepEqual(short, []);
  // The cases are real: in the default look, several of them fall short.
  const defaults = new Map();
  assert.ok(CONTRAST_CASES.some(([ink, surface, least]) => contrast(colourOf(ink, defaults), colourOf(surface, defaults)) < least));
});

test('the focus ring stands out 3:1 from the light and the dark surfaces, in both looks', () => {
  for (const layer of [new Map(), tokenMap(CONTRAST_MORE)]) {
    for (const surface of ['--white', '--quenor-paper', '--page-top', '--tabs-line', '--fabric-bg']) {
      assert.ok(contrast(colourOf('--focus-ring', layer), colourOf(surface, layer)) >= 3, surface);
    }
    for (const surface of ['--quenor-navy', '--quenor-navy2', '--quenor-cobalt', '--scanhero-to', '--fabric-back-bg']) {
      assert.ok(contrast(colourOf('--focus-ring-on-dark', layer), colourOf(surface, layer)) >= 3, surface);
    }
  }
});

test('with the contrast preference, the smallest text has a floor; by default the sheets\' sizes hold', () => {
  assert.equal(tokenMap('').get('--type-floor'), '0px');
  assert.ok(parseFloat(tokenMap(CONTRAST_MORE).get('--type-floor')) >= 11);
  // Every font size under 11 px in the sheets goes through the floor.
  const bare = [];
  for (const [name, css] of sheets()) {
    if (name === 'tokens.css' || name === 'loader.css') continue;
    for (const [decl, size] of css.matchAll(/font-size:\s*(\d+(?:\.\d+)?)px/g)) {
      if (Number(size) < 11) bare.push(`${name}: ${decl}`);
    }
  }
  assert.deepEqual(bare, []);
});

test('every var(--name) used in the style sheets is defined', () => {
  const all = sheets();
  const defined = new Set(all.flatMap(([, css]) => [...css.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1])));
  const missing = [];
  for (const [name, css] of all) {
    for (const [, used] of css.matchAll(/var\(\s*(--[\w-]+)/g)) {
      if (!defined.has(used)) missing.push(`${name}: ${used}`);
    }
  }
  assert.deepEqual(missing, []);
});

test('hex colours appear only in tokens.css', () => {
  const offending = [];
  for (const [name, css] of sheets()) {
    if (name === 'tokens.css') continue;
    for (const value of declarationValues(css)) {
      for (const [hex] of value.matchAll(/#[0-9a-fA-F]{3,8}\b/g)) offending.push(`${name}: ${hex}`);
    }
  }
  assert.deepEqual(offending, []);
});

test('the brand tokens have their brand values', () => {
  const tokens = sheets().find(([name]) => name === 'tokens.css')[1];
  const value = (name) => new RegExp(`${name}:\\s*([^;]+);`).exec(tokens)?.[1].trim();
  const want = {
    '--quenor-navy': '#071044', '--quenor-navy2': '#111e6b', '--quenor-cobalt': '#0b4da9',
    '--quenor-gold': '#e4bd68', '--quenor-paper': '#f4f6fb', '--quenor-card': '#ffffff',
    '--quenor-ink': '#111733', '--quenor-muted': '#69728a', '--quenor-line': '#dfe4ef',
  };
  for (const [name, hex] of Object.entries(want)) assert.equal(value(name), hex, name);
  assert.equal(value('--quenor-navy-rgb'), '7 16 68');
});

/** Width, height, bit depth and colour type from a PNG file's header. */
function pngHeader(file) {
  const buf = fs.readFileSync(file);
  assert.equal(buf.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', `${file} is not a PNG`);
  assert.equal(buf.subarray(12, 16).toString('ascii'), 'IHDR');
  return { width: buf.readUInt32BE(16), height: buf.readUInt32BE(20), depth: buf[24], colourType: buf[25] };
}

for (const [name, width, height] of [['logo-large.png', 494, 342], ['logo-small.png', 128, 89]]) {
  test(`${name} is an 8-bit RGBA image of ${width} × ${height}`, () => {
    assert.deepEqual(pngHeader(path.join(pageDir, 'assets', name)), { width, height, depth: 8, colourType: 6 });
  });
}

test('the built document: base sheet, then the brand sheet in its own element; the opening animation first in the body, its closing block last', () => {
  const html = buildPage(loadSettings(null, {}));
  const styleTags = [...html.matchAll(/<style([^>]*)>/g)].map((m) => m[1].trim());
  assert.deepEqual(styleTags, ['', 'id="quenor-v429-premium-ui"']);
  assert.ok(html.indexOf('--quenor-navy:') < html.indexOf('<style id="quenor-v429-premium-ui">'), 'tokens come before the brand sheet');
  const body = html.slice(html.indexOf('<body>') + 6).replace(/<!--[\s\S]*?-->/g, '').trimStart();
  assert.match(body, /^<div id="quenorAppLoader" class="quenor-app-loader" role="status" aria-live="polite" aria-label="Loading Quenor Global Inventory">/);
  const scripts = [...html.matchAll(/<script([^>]*)>/g)].map((m) => m[1].trim());
  assert.equal(scripts.at(-1), 'id="quenor-v429-loader-js"');
  assert.match(html, /<script id="quenor-v429-loader-js">\s*'use strict';/);
  assert.doesNotMatch(html, /\{\{(asset|styles|script)[^}]*\}\}/, 'no marker is left unfilled');
});
