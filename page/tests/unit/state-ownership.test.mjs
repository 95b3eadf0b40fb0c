// Page state and calls per workspace: every piece of the page script writes only the state of its
// own workspace or the core's, no piece keeps page state in loose top-level variables, and a
// piece calls only its own folder, the core, src/shared/ and the sign-in pieces' public calls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { readPieceList } from '../../build.mjs';
import { declaredState, foreignWrites, stateWrites } from './state-writes.mjs';
import { foreignCalls, pieceCalls } from './piece-calls.mjs';

const PAGE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** The page's script pieces as listed for the build, with their text. */
function scriptPieces() {
  return readPieceList(PAGE_DIR)
    .filter(({ piece }) => piece.endsWith('.js'))
    .map(({ piece }) => ({ piece, text: fs.readFileSync(path.join(PAGE_DIR, piece), 'utf8') }));
}

test('every script piece writes only the state of its own workspace or the core', () => {
  const pieces = scriptPieces();
  const { owners, looseVariables } = declaredState(pieces);
  assert.deepEqual(looseVariables, [], 'page state lives in the workspaces\' state objects');
  assert.equal(owners.get('shipState'), 'shipment');
  assert.equal(owners.get('signinState'), 'signin');
  assert.equal(owners.get('invState'), 'inventory');
  // The check sees the writes there are (so an empty list of faults below means something).
  const writes = stateWrites(pieces);
  assert.ok(writes.some((w) => w.piece === 'src/shipment/scan.js' && w.state === 'shipState'));
  assert.ok(writes.some((w) => w.piece === 'src/signin/signin.js' && w.state === 'signinState'));
  assert.ok(writes.some((w) => w.piece === 'src/inventory/load.js' && w.state === 'invState'));
  assert.ok(writes.some((w) => w.piece === 'src/signin/scanner.js' && w.state === 'signinState'));
  const faults = foreignWrites(pieces).map((w) => `${w.piece}:${w.line} writes ${w.state} (${w.owner}): ${w.code}`);
  assert.deepEqual(faults, []);
});

test('the check finds a write to another workspace\'s state in every form, and allows the rest', () => {
  const declarations = [
    { piece: 'src/shipment/state.js', text: 'const shipState = { rows: [], n: 0, a: {} };\n' },
    { piece: 'src/signin/state.js', text: 'const signinState = { role: "" };\n' },
    { piece: 'src/core/values.js', text: 'const coreState = { formats: new Map() };\n' },
  ];
  const refused = [
    'shipState.n = 1;',
    'shipState.n += 2;',
    'shipState.a.b ||= 3;',
    'shipState.n++;',
    '--shipState.n;',
    'delete shipState.a;',
    'Object.assign(shipState, { n: 0 });',
    'shipState.rows.push(1);',
    'shipState["rows"].sort();',
    '[shipState.n] = [4];',
    '({ x: shipState.a } = { x: {} });',
  ];
  for (const code of refused) {
    const writer = { piece: 'src/signin/signin.js', text: `function f() {\n  ${code}\n}\n` };
    const faults = foreignWrites([...declarations, writer]);
    assert.equal(faults.length, 1, code);
    assert.deepEqual([faults[0].piece, faults[0].state, faults[0].line], ['src/signin/signin.js', 'shipState', 2], code);
  }
  const allowed = [
    ['src/shipment/scan.js', 'shipState.n = 1; shipState.rows.push(2); Object.assign(shipState, {});'],
    ['src/shipment/scan.js', 'coreState.formats.set("CAD", 1);'],
    ['src/signin/signin.js', 'const n = shipState.n; const list = shipState.rows.slice(); list.push(1); // shipState.n = 2'],
    ['src/signin/signin.js', 'const text = "shipState.n = 2";'],
  ];
  for (const [piece, code] of allowed) {
    assert.deepEqual(foreignWrites([...declarations, { piece, text: `function f() {\n  ${code}\n}\n` }]), [], code);
  }
  const loose = declaredState([{ piece: 'src/shipment/x.js', text: 'let country = "";\nvar n = 0;\nconst LIMIT = 5;\n' }]);
  assert.deepEqual(loose.looseVariables, [{ piece: 'src/shipment/x.js', name: 'country' }, { piece: 'src/shipment/x.js', name: 'n' }]);
});

test('every script piece calls only its own folder, the core, shared and signin\'s public calls', () => {
  const pieces = scriptPieces();
  const uses = pieceCalls(pieces);
  // The check sees the calls there are (so an empty list of faults below means something).
  const seen = (piece, name) => uses.some((u) => u.piece === piece && u.name === name);
  assert.ok(seen('src/shipment/load.js', 'rpc'), 'a workspace calls signin\'s public rpc');
  assert.ok(seen('src/inventory/receive.js', 'downloadManifestXlsx'), 'a workspace calls shared');
  assert.ok(seen('src/boot.js', 'bindWorkspaces'), 'the start calls the core');
  assert.ok(seen('src/owner/bind.js', 'addWorkspace'), 'a workspace adds itself to the core\'s table');
  const faults = foreignCalls(pieces).map((u) => `${u.piece}:${u.line} uses ${u.name} of ${u.declaredIn}: ${u.code}`);
  assert.deepEqual(faults, []);
});

test('the calls check finds a use of another workspace\'s name in every form, and allows the rest', () => {
  const declarations = [
    { piece: 'src/shipment/load.js', text: 'function shipLoad() {}\nconst SHIP_LIMIT = 5;\n' },
    { piece: 'src/signin/session.js', text: '/** @public */\nfunction rpc() {}\n/** Not for others. */\nfunction renew() {}\n' },
    { piece: 'src/core/values.js', text: 'function esc() {}\n' },
    { piece: 'src/shared/card.js', text: 'function cardHtml() {}\n' },
    { piece: 'src/inventory/load.js', text: 'function invLoad() {}\n' },
  ];
  const refused = [
    ['src/inventory/receive.js', 'shipLoad();', 'shipLoad'],
    ['src/inventory/receive.js', 'list.forEach(shipLoad);', 'shipLoad'],
    ['src/inventory/receive.js', 'const table = { shipLoad };', 'shipLoad'],
    ['src/inventory/receive.js', 'const table = { load: shipLoad };', 'shipLoad'],
    ['src/inventory/receive.js', 'const n = SHIP_LIMIT + 1;', 'SHIP_LIMIT'],
    ['src/inventory/receive.js', 'renew();', 'renew'],
    ['src/core/shell.js', 'invLoad();', 'invLoad'],
    ['src/signin/routing.js', 'await shipLoad();', 'shipLoad'],
    ['src/shared/labels.js', 'invLoad();', 'invLoad'],
    ['src/boot.js', 'invLoad();', 'invLoad'],
  ];
  for (const [piece, code, name] of refused) {
    const faults = foreignCalls([...declarations, { piece, text: `async function f(list) {\n  ${code}\n}\n` }]);
    assert.deepEqual(faults.map((u) => [u.piece, u.name, u.line]), [[piece, name, 2]], code);
  }
  const allowed = [
    ['src/inventory/receive.js', 'rpc(); esc(); cardHtml(); invLoad();'],
    ['src/inventory/receive.js', 'const shipLoad = () => 1; shipLoad();'],
    ['src/inventory/receive.js', 'function inner(SHIP_LIMIT) { return SHIP_LIMIT; }'],
    ['src/inventory/receive.js', 'const o = { shipLoad: 1 }; o.shipLoad; // shipLoad()'],
    ['src/inventory/receive.js', 'const text = "shipLoad()";'],
    ['src/signin/routing.js', 'renew();'],
    ['src/shipment/scan.js', 'shipLoad(SHIP_LIMIT);'],
  ];
  for (const [piece, code] of allowed) {
    assert.deepEqual(foreignCalls([...declarations, { piece, text: `function f() {\n  ${code}\n}\n` }]), [], code);
  }
});
