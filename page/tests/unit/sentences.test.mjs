// The page's sentence catalogue (src/core/sentences.js): each sentence written once, keyed by
// code as the cloud's messages are; a sentence the cloud says too keeps the cloud's code and
// text; and no sentence is written anywhere else in the script.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { readPieceList } from '../../build.mjs';
import { loadPage, plain } from './page-context.mjs';

const require = createRequire(import.meta.url);
const ts = require('typescript');
const PAGE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const CLOUD_DIR = path.resolve(PAGE_DIR, '../cloud');
const CATALOGUE_PIECE = 'src/core/sentences.js';

const page = loadPage();
const SENTENCES = plain(page.get('PAGE_SENTENCES'));

/** The page's script pieces as listed for the build, with their text. */
function scriptPieces() {
  return readPieceList(PAGE_DIR)
    .filter(({ piece }) => piece.endsWith('.js'))
    .map(({ piece }) => ({ piece, text: fs.readFileSync(path.join(PAGE_DIR, piece), 'utf8') }));
}

/** The cloud's message catalogue, code to text, read from its headers' `Message` definitions. */
function cloudMessages() {
  const messages = new Map();
  const definition = /constexpr\s+Message\s+k\w+\s*\{\s*"([A-Z0-9]+)"\s*,\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\}/g;
  const walk = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const file = path.join(dir, e.name);
    if (e.isDirectory()) return e.name === 'tests' ? [] : walk(file);
    return /\.(hpp|cpp)$/.test(e.name) ? [file] : [];
  });
  for (const file of walk(CLOUD_DIR)) {
    for (const [, code, literals] of fs.readFileSync(file, 'utf8').matchAll(definition)) {
      messages.set(code, [...literals.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => JSON.parse(`"${m[1]}"`)).join(''));
    }
  }
  return messages;
}

/**
 * Whether a text reads as a sentence: a letter or digit followed by ".", "?", "!" or "…" at its
 * end or before a blank, in a text with a lower-case letter (texts in capitals are labels).
 * @param {string} text
 */
function readsAsSentence(text) {
  return /[a-z]/.test(text) && /[\p{L}\p{N})"'”][.?!…](?=$|\s)/u.test(text);
}

/**
 * Texts in the script that read as sentences, outside the catalogue: `piece:line: text`. A
 * template's values count as a word ("x"); texts holding markup belong to the markup they draw.
 * @param {{piece: string, text: string}[]} pieces
 */
function strayedSentences(pieces) {
  const found = [];
  for (const { piece, text } of pieces) {
    if (piece === CATALOGUE_PIECE) continue;
    const source = ts.createSourceFile(piece, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.JS);
    const visit = (node) => {
      let literal = null;
      if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) literal = node.text;
      else if (ts.isTemplateExpression(node)) literal = node.head.text + node.templateSpans.map((s) => 'x' + s.literal.text).join('');
      if (literal !== null && !/<[a-z]/i.test(literal) && readsAsSentence(literal)) {
        found.push(`${piece}:${source.getLineAndCharacterOfPosition(node.getStart()).line + 1}: ${literal}`);
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return found;
}

test('every sentence is written once, under a code of its range; the cloud\'s keep the cloud\'s code and text', () => {
  const entries = Object.entries(SENTENCES);
  assert.ok(entries.length > 100);
  for (const [code] of entries) assert.match(code, /^Q[PN][1-7]\d\d$/, code);
  const texts = entries.map(([, text]) => text);
  assert.deepEqual(texts.filter((t, i) => texts.indexOf(t) !== i), [], 'a sentence is written twice');
  const cloud = cloudMessages();
  assert.equal(cloud.get('QN301'), 'Choose Sri Lanka or Bangladesh first.', 'the cloud\'s catalogue is read');
  for (const [code, text] of entries.filter(([c]) => c.startsWith('QN'))) assert.equal(text, cloud.get(code), code);
  // A page sentence that the cloud says too is filed under the cloud's code.
  const cloudCodeOf = new Map([...cloud].map(([code, text]) => [text, code]));
  for (const [code, text] of entries.filter(([c]) => c.startsWith('QP'))) {
    assert.equal(cloudCodeOf.get(text), undefined, `${code} is the cloud's ${cloudCodeOf.get(text)}`);
  }
});

test('every code of the catalogue is used by the script, and no sentence is written outside it', () => {
  const pieces = scriptPieces();
  const script = pieces.filter((p) => p.piece !== CATALOGUE_PIECE).map((p) => p.text).join('\n');
  const used = new Set([...script.matchAll(/sentence\('(Q[PN]\d{3})'/g)].map((m) => m[1]));
  assert.deepEqual(Object.keys(SENTENCES).filter((code) => !used.has(code)), [], 'codes no piece uses');
  assert.deepEqual([...used].filter((code) => !(code in SENTENCES)), [], 'codes the catalogue lacks');
  assert.deepEqual(strayedSentences(pieces), []);
});

test('the check finds a sentence in every form and leaves labels and markup alone', () => {
  const refused = ["'Choose a style.'", '`Loading ${name}… the scan follows.`', '`${a} · synced to Style Tracking.`',
    "'Do it now! '", "'Ready? Then scan.'", "'Check: ' + 'Every roll quantity must be a number.'"];
  for (const code of refused) {
    assert.equal(strayedSentences([{ piece: 'src/shipment/x.js', text: `const t = ${code};\n` }]).length, 1, code);
  }
  const allowed = ["'SAVING FABRIC LOT…'", "'DELETE COLOUR?'", "'Garment Qty'", "'1.5'", "'H26-018'",
    "'<div class=\"small\">Colour keeps the same EAN.</div>'", "'quenor_fabric_use_v353'", "'Sign in first.' // in the catalogue"];
  for (const code of allowed) {
    const piece = code.includes('catalogue') ? CATALOGUE_PIECE : 'src/shipment/x.js';
    assert.deepEqual(strayedSentences([{ piece, text: `const t = ${code};\n` }]), [], code);
  }
});

test('sentence fills each mark with its value, once, and keeps marks without one', () => {
  assert.equal(page.sentence('QN301'), 'Choose Sri Lanka or Bangladesh first.');
  assert.equal(page.sentence('QP303', { origin: 'Bangladesh' }), 'Loading Bangladesh… the scan follows.');
  assert.equal(page.sentence('QP303', { origin: '{origin}' }), 'Loading {origin}… the scan follows.');
  assert.equal(page.sentence('QP303', {}), 'Loading {origin}… the scan follows.');
  assert.equal(page.sentence('QP370', { heading: 'REDUCE', line: 'L', expected: 3, left: 0 }),
    'REDUCE?\n\nL\n3 expected → 0\n\nThis is an audited correction for a duplicate/wrong entry. Already received stock is never removed.');
});
