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

test('tokens.css holds only custom properties, on :root', () => {
  const tokens = sheets().find(([name]) => name === 'tokens.css')[1];
  const blocks = [...tokens.matchAll(/([^{}]+)\{([^}]*)\}/g)];
  assert.deepEqual(blocks.map((b) => b[1].trim()), [':root']);
  const declarations = blocks[0][2].split(';').map((d) => d.trim()).filter(Boolean);
  for (const d of declarations) assert.match(d, /^--[\w-]+\s*:/, d);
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
