#!/usr/bin/env node
// Joins the page's pieces into the one self-contained client document.
//
// pieces.txt lists every piece, one path (relative to page/) per line, in join order:
//   - the first .html piece is the document shell; it holds the markers {{styles}},
//     {{markup}} and {{script}} where the joined pieces go;
//   - further .html pieces are body markup, .css pieces style sheets, .js pieces script,
//     each kind joined in the listed order;
//   - a style or script piece may name a group after it, as in `styles/brand.css > brand`:
//     the group is joined on its own and goes to the shell's marker {{styles:brand}} or
//     {{script:loader}}, so that it lands in an element of its own (a style sheet with its own
//     id, a second script block). Every group needs its marker and every marker its pieces.
// The script gets 'use strict' once at its very top, then the frozen BUILD_SETTINGS object;
// a script group is a script of its own and gets its own 'use strict' at its top.
// The shell, markup and style pieces may name an image of page/assets/ as {{asset:FILE}}; it becomes an
// inline data: URI, so the document makes no further request.
// The build fails on a missing or empty piece, a piece listed twice, a duplicate top-level
// function, or a script that does not parse.
//
// Usage: node page/build.mjs [--out FILE] [--settings FILE]
// Settings (backend base URL, public API key, company website) come from, in rising priority:
// page/settings.defaults.json, the --settings JSON file, the environment variables
// QUENOR_BACKEND_URL, QUENOR_API_KEY, QUENOR_COMPANY_WEBSITE.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const pageDir = path.dirname(fileURLToPath(import.meta.url));
const repoDir = path.dirname(pageDir);

/** A build refusal: the message says which piece or setting is wrong. */
export class BuildError extends Error {}

function fail(message) {
  throw new BuildError(message);
}

function parseArgs(argv) {
  const args = { out: path.join(repoDir, 'build', 'page', 'index.html'), settings: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out') args.out = path.resolve(argv[++i] || fail('--out needs a file'));
    else if (argv[i] === '--settings') args.settings = path.resolve(argv[++i] || fail('--settings needs a file'));
    else if (argv[i] === '--help') {
      console.log('usage: node page/build.mjs [--out FILE] [--settings FILE]');
      process.exit(0);
    } else fail(`unknown argument ${argv[i]}`);
  }
  return args;
}

/** Build settings: defaults, then an optional file, then the environment. */
export function loadSettings(settingsFile, env = process.env) {
  const defaults = JSON.parse(fs.readFileSync(path.join(pageDir, 'settings.defaults.json'), 'utf8'));
  const fromFile = settingsFile ? JSON.parse(fs.readFileSync(settingsFile, 'utf8')) : {};
  const fromEnv = {};
  if (env.QUENOR_BACKEND_URL) fromEnv.backendUrl = env.QUENOR_BACKEND_URL;
  if (env.QUENOR_API_KEY) fromEnv.apiKey = env.QUENOR_API_KEY;
  if (env.QUENOR_COMPANY_WEBSITE) fromEnv.companyWebsite = env.QUENOR_COMPANY_WEBSITE;
  const settings = { ...defaults, ...fromFile, ...fromEnv };
  settings.backendUrl = String(settings.backendUrl || '').replace(/\/+$/, '');
  for (const key of Object.keys(defaults)) {
    if (typeof settings[key] !== 'string') fail(`setting ${key} must be a text`);
  }
  return settings;
}

/**
 * The listed pieces, in order, with blank lines and # comments skipped. `list` is the list file,
 * relative to `dir` (the console's is admin/pieces.txt, its pieces relative to page/ too).
 */
export function readPieceList(dir = pageDir, list = 'pieces.txt') {
  const listFile = path.join(dir, list);
  const lines = fs.readFileSync(listFile, 'utf8').split('\n').map((l) => l.trim());
  const pieces = lines.filter((l) => l && !l.startsWith('#')).map(parsePieceLine);
  const seen = new Set();
  for (const { piece } of pieces) {
    if (seen.has(piece)) fail(`${piece} is listed twice in ${list}`);
    seen.add(piece);
  }
  return pieces;
}

/** One line of pieces.txt: a path, optionally followed by `> group`. */
function parsePieceLine(line) {
  const m = /^(\S+)(?:\s*>\s*([\w-]+))?$/.exec(line);
  if (!m) fail(`cannot read the pieces.txt line "${line}"`);
  const [, piece, group = ''] = m;
  if (group && !/\.(css|js)$/.test(piece)) fail(`${piece}: only style and script pieces take a group`);
  return { piece, group };
}

function readPiece(dir, piece) {
  const file = path.join(dir, piece);
  if (!fs.existsSync(file)) fail(`missing piece ${piece}`);
  const text = fs.readFileSync(file, 'utf8');
  if (!text.trim()) fail(`empty piece ${piece}`);
  return text;
}

/** Names of functions declared at the top level of a piece (written at column 0). */
export function topLevelFunctions(source) {
  const names = [];
  const re = /^(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*)\s*\(/gm;
  for (const m of source.matchAll(re)) names.push(m[1]);
  return names;
}

function checkDuplicateFunctions(scripts) {
  const owner = new Map();
  for (const { piece, text } of scripts) {
    for (const name of topLevelFunctions(text)) {
      if (owner.has(name)) fail(`function ${name} is declared in ${owner.get(name)} and ${piece}`);
      owner.set(name, piece);
    }
  }
}

function checkParses(script, name = 'index.html <script>') {
  try {
    new vm.Script(script, { filename: name });
  } catch (e) {
    fail(`the joined script does not parse: ${e.message}`);
  }
}

const ASSET_TYPES = { '.png': 'image/png', '.svg': 'image/svg+xml', '.jpg': 'image/jpeg' };

/** Replaces every {{asset:FILE}} marker with the file's bytes as a data: URI. */
function inlineAssets(dir, text) {
  return text.replace(/\{\{asset:([\w.-]+)\}\}/g, (_, name) => {
    const file = path.join(dir, 'assets', name);
    const type = ASSET_TYPES[path.extname(name).toLowerCase()];
    if (!type) fail(`asset ${name} has an unknown type`);
    if (!fs.existsSync(file)) fail(`missing asset ${name}`);
    return `data:${type};base64,${fs.readFileSync(file).toString('base64')}`;
  });
}

/** Adds value to the list kept under key. */
function pushTo(map, key, value) {
  if (!map.has(key)) map.set(key, []);
  map.get(key).push(value);
}

/** One script block: 'use strict' first, then the preamble, then the pieces in order. */
function joinScript(scripts, preamble) {
  return "'use strict';\n" + preamble +
    scripts.map(({ piece, text }) => `/* ---- ${piece} ---- */\n${text.trimEnd()}\n`).join('\n');
}

/**
 * The joined document as text; `dir` is the page folder holding the list of pieces (`list`,
 * pieces.txt unless told) and the pieces it names.
 */
export function buildPage(settings, dir = pageDir, { list = 'pieces.txt' } = {}) {
  const pieces = readPieceList(dir, list);
  const shell = pieces.find((p) => p.piece.endsWith('.html'));
  if (!shell) fail(`${list} lists no document shell (.html)`);
  const styles = new Map([['', []]]);    // group ('' = the main one) -> texts
  const scripts = new Map([['', []]]);   // group ('' = the main one) -> { piece, text }
  const markup = [];
  for (const { piece, group } of pieces) {
    const text = readPiece(dir, piece);
    if (piece === shell.piece) continue;
    if (piece.endsWith('.css')) pushTo(styles, group, text);
    else if (piece.endsWith('.html')) markup.push(text);
    else if (piece.endsWith('.js')) {
      if (/^\s*['"]use strict['"]/.test(text)) fail(`${piece} must not declare 'use strict' itself`);
      pushTo(scripts, group, { piece, text });
    } else fail(`piece ${piece} has an unknown kind`);
  }
  // Every script block runs in the page's one global scope.
  checkDuplicateFunctions([...scripts.values()].flat());

  // What goes into each marker of the shell.
  const fills = new Map([['{{markup}}', inlineAssets(dir, markup.map((m) => m.trimEnd()).join('\n'))]]);
  for (const [group, texts] of styles) {
    fills.set(group ? `{{styles:${group}}}` : '{{styles}}', inlineAssets(dir, texts.map((t) => t.trimEnd()).join('\n')));
  }
  for (const [group, list] of scripts) {
    const preamble = group ? '' : `const BUILD_SETTINGS = Object.freeze(${JSON.stringify(settings)});\n`;
    const script = joinScript(list, preamble);
    checkParses(script, group ? `index.html <script ${group}>` : undefined);
    if (/<\/script/i.test(script)) fail('a script piece contains "</script", which would end the script early');
    fills.set(group ? `{{script:${group}}}` : '{{script}}', script);
  }
  // The blocks share one global scope: a page variable declared in two of them would stop the
  // later block at load, so they must also parse as one.
  if (scripts.size > 1) {
    checkParses([...scripts.keys()].map((g) => fills.get(g ? `{{script:${g}}}` : '{{script}}')).join('\n'),
      'index.html <all script blocks>');
  }

  // The shell itself may name assets too (the document's icon).
  const html = inlineAssets(dir, readPiece(dir, shell.piece));
  for (const marker of fills.keys()) {
    if (!html.includes(marker)) fail(`the document shell ${shell.piece} lacks the marker ${marker}`);
  }
  for (const [marker] of html.matchAll(/\{\{(?:styles|script):[\w-]+\}\}/g)) {
    if (!fills.has(marker)) fail(`no piece is listed for the marker ${marker} of ${shell.piece}`);
  }
  // One pass with a replacement function: "$" sequences and marker-like text inside the pieces stay literal.
  return html.replace(/\{\{(?:markup|styles|script)(?::[\w-]+)?\}\}/g, (marker) => fills.get(marker) ?? marker);
}

/** Builds the document and writes it to `out` (through a temporary file, so readers never see half). */
export function writePage(out, settings, dir = pageDir) {
  const html = buildPage(settings, dir);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  const tmp = `${out}.tmp`;
  fs.writeFileSync(tmp, html);
  fs.renameSync(tmp, out);
  return html;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    const args = parseArgs(process.argv.slice(2));
    const html = writePage(args.out, loadSettings(args.settings));
    console.log(`page build: ${path.relative(process.cwd(), args.out)} (${Buffer.byteLength(html)} bytes)`);
  } catch (e) {
    if (!(e instanceof BuildError)) throw e;
    console.error(`page build: ${e.message}`);
    process.exit(1);
  }
}
