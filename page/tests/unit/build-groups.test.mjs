// Style and script groups of the page build: a piece listed as `path > group` lands in the
// shell's marker {{styles:group}} or {{script:group}}, i.e. in an element of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildPage, BuildError } from '../../build.mjs';

const SETTINGS = { backendUrl: 'http://127.0.0.1:9', apiKey: 'k', companyWebsite: 'https://example.test' };
const SHELL = '<!doctype html>\n<style>\n{{styles}}\n</style>\n<style id="brand">\n{{styles:brand}}\n</style>\n' +
  '{{markup}}\n<script>\n{{script}}\n</script>\n<script id="late">\n{{script:late}}\n</script>\n';

/** A page folder in a temporary directory with the given files and pieces.txt lines. */
function pageTree(t, files, lines) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenor-groups-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const [name, text] of Object.entries({ 'shell.html': SHELL, ...files })) fs.writeFileSync(path.join(dir, name), text);
  fs.writeFileSync(path.join(dir, 'pieces.txt'), lines.join('\n') + '\n');
  return dir;
}

const FILES = {
  'base.css': '.a { color: red; }\n',
  'brand.css': '.a { color: blue; }\n',
  'view.html': '<main></main>\n',
  'main.js': 'let shared = 1;\nfunction start() {}\n',
  'late.js': 'function closeLater() {}\n',
};
const LINES = ['shell.html', 'base.css', 'brand.css > brand', 'view.html', 'main.js', 'late.js > late'];

test('grouped pieces land in their own style element and script block, each script strict', (t) => {
  const html = buildPage(SETTINGS, pageTree(t, FILES, LINES));
  assert.match(html, /<style>\n\.a \{ color: red; \}\n<\/style>\n<style id="brand">\n\.a \{ color: blue; \}\n<\/style>/);
  const late = /<script id="late">\n([\s\S]*?)<\/script>/.exec(html)[1];
  assert.match(late, /^'use strict';\n\/\* ---- late\.js ---- \*\/\nfunction closeLater\(\) \{\}/);
  assert.doesNotMatch(late, /BUILD_SETTINGS/);
  const main = /<script>\n([\s\S]*?)<\/script>/.exec(html)[1];
  assert.doesNotMatch(main, /closeLater/);
});

const REFUSALS = [
  ['a group without its marker in the shell', FILES, [...LINES, 'base2.css > other'], { 'base2.css': '.b {}\n' }, /lacks the marker \{\{styles:other\}\}/],
  ['a marker of the shell with no pieces', FILES, LINES.filter((l) => l !== 'late.js > late'), {}, /no piece is listed for the marker \{\{script:late\}\}/],
  ['a group on a markup piece', FILES, [...LINES.slice(0, 3), 'view.html > brand', ...LINES.slice(4)], {}, /only style and script pieces take a group/],
  ['the same page variable in two script blocks', { ...FILES, 'late.js': 'let shared = 2;\n' }, LINES, {}, /does not parse: Identifier 'shared' has already been declared/],
  ['the same function in two script blocks', { ...FILES, 'late.js': 'function start() {}\n' }, LINES, {}, /function start is declared in main\.js and late\.js/],
];

for (const [name, files, lines, extra, message] of REFUSALS) {
  test(`the build refuses ${name}`, (t) => {
    const dir = pageTree(t, { ...files, ...extra }, lines);
    assert.throws(() => buildPage(SETTINGS, dir), (e) => e instanceof BuildError && message.test(e.message));
  });
}
