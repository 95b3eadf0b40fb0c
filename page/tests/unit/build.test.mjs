// The page build: the real document holds every listed piece once and in list order, and the
// build refuses the faults that would otherwise break the page in the browser.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { test } from 'node:test';
import { buildPage, loadSettings, BuildError } from '../../build.mjs';

const PAGE_DIR = path.resolve(import.meta.dirname, '../..');
const SETTINGS = loadSettings(null, {});

/** pieces.txt as [piece, group] pairs, read independently of the build. */
function listedPieces(dir) {
  return fs.readFileSync(path.join(dir, 'pieces.txt'), 'utf8').split('\n')
    .map((l) => l.trim()).filter((l) => l && !l.startsWith('#'))
    .map((l) => l.split(/\s*>\s*/));
}

/** A piece's text as it must appear in the document: trailing space trimmed, images inlined. */
function expectedText(dir, piece) {
  const text = fs.readFileSync(path.join(dir, piece), 'utf8').trimEnd()
    .replace(/\{\{asset:([\w.-]+)\}\}/g, (_, name) =>
      `data:image/${name.endsWith('.svg') ? 'svg+xml' : name.endsWith('.jpg') ? 'jpeg' : 'png'};base64,` +
      fs.readFileSync(path.join(dir, 'assets', name)).toString('base64'));
  return piece.endsWith('.js') ? `/* ---- ${piece} ---- */\n${text}` : text;
}

test('the built document holds every listed piece exactly once, each kind in list order', () => {
  const html = buildPage(SETTINGS, PAGE_DIR);
  const [shell, ...pieces] = listedPieces(PAGE_DIR);
  assert.match(shell[0], /\.html$/);
  const lastAt = new Map(); // kind and group -> position of its previous piece
  for (const [piece, group = ''] of pieces) {
    const text = expectedText(PAGE_DIR, piece);
    const at = html.indexOf(text);
    assert.notEqual(at, -1, `${piece} is missing from the document`);
    assert.equal(html.indexOf(text, at + 1), -1, `${piece} appears twice`);
    const key = `${path.extname(piece)} ${group}`;
    assert.ok(at > (lastAt.get(key) ?? -1), `${piece} is out of list order`);
    lastAt.set(key, at);
  }
});

test('the script starts strict, once, with the build settings, and runs in strict mode', () => {
  const dir = pageTree({ 'a.js': 'function probe() { return this === undefined; }\n' });
  const html = buildPage({ ...SETTINGS, backendUrl: 'http://cloud.test' }, dir);
  const script = /<script>\n([\s\S]*?)\n<\/script>/.exec(html)[1];
  assert.ok(script.startsWith("'use strict';\n"));
  assert.equal(script.match(/use strict/g).length, 1);
  const ctx = vm.createContext({});
  vm.runInContext(script, ctx);
  assert.equal(vm.runInContext('BUILD_SETTINGS.backendUrl', ctx), 'http://cloud.test');
  assert.equal(vm.runInContext('probe()', ctx), true);
});

const REFUSALS = [
  ['a missing piece', { list: ['shell.html', 'a.js', 'gone.js'] }, /missing piece gone\.js/],
  ['an empty piece', { files: { 'b.js': '  \n' } }, /empty piece b\.js/],
  ['a piece listed twice', { list: ['shell.html', 'a.js', 'a.js'] }, /a\.js is listed twice/],
  ['the same function in two pieces', { files: { 'b.js': 'function start() {}\n' } },
    /function start is declared in a\.js and b\.js/],
  ['a script that does not parse', { files: { 'b.js': 'function broken( {\n' } }, /does not parse/],
  ['the same page variable in two pieces', { files: { 'a.js': 'let shared = 1;\n', 'b.js': 'let shared = 2;\n' } },
    /does not parse/],
  ['a piece declaring strict mode itself', { files: { 'b.js': "'use strict';\nlet x = 1;\n" } },
    /must not declare 'use strict'/],
];

for (const [what, { list, files }, message] of REFUSALS) {
  test(`the build refuses ${what}`, () => {
    const dir = pageTree({ 'b.js': 'let other = 0;\n', ...files }, list);
    assert.throws(() => buildPage(SETTINGS, dir), (e) => e instanceof BuildError && message.test(e.message));
  });
}

/**
 * A tiny page folder in a temporary place: a shell, a markup piece and the script pieces
 * `a.js` (function start) and whatever `files` adds or replaces. Removed at process exit.
 */
function pageTree(files = {}, list) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenor-pieces-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const all = {
    'shell.html': '<!doctype html>\n<style>\n{{styles}}\n</style>\n{{markup}}\n<script>\n{{script}}\n</script>\n',
    'view.html': '<main id="view"></main>\n',
    'a.js': 'function start() {}\n',
    ...files,
  };
  for (const [name, text] of Object.entries(all)) fs.writeFileSync(path.join(dir, name), text);
  const pieces = list ?? ['shell.html', 'view.html', ...Object.keys(all).filter((n) => n.endsWith('.js')).sort()];
  fs.writeFileSync(path.join(dir, 'pieces.txt'), pieces.join('\n') + '\n');
  return dir;
}
