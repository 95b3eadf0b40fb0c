// The company console's document and value rules: the build joins every listed piece once and
// leaves the key marker for the service; the words for roles, states and audit rows; the message
// sent with a set-password link; the link's fragment; day filters as the service's times; the
// new-password check of the set-password page. The console's pieces are loaded without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { buildConsole } from '../../admin/build.mjs';

const PAGE_DIR = path.resolve(import.meta.dirname, '../..');

/** The console's pieces as pieces.txt lists them: [path, text]. */
function listed() {
  return fs.readFileSync(path.join(PAGE_DIR, 'admin', 'pieces.txt'), 'utf8').split('\n').map((l) => l.trim())
    .filter((l) => l && !l.startsWith('#')).map((p) => [p, fs.readFileSync(path.join(PAGE_DIR, p), 'utf8')]);
}

/** The pure pieces of the console in a context of their own, in a time zone the test names. */
function consoleRules() {
  const ctx = vm.createContext({ URL, URLSearchParams });
  for (const piece of ['admin/src/core.js', 'admin/src/set-password.js']) {
    vm.runInContext(fs.readFileSync(path.join(PAGE_DIR, piece), 'utf8'), ctx, { filename: piece });
  }
  return ctx;
}

/** A piece's text as it must appear in the document: trailing space trimmed, images inlined. */
function expectedText(piece, text) {
  const inlined = text.trimEnd().replace(/\{\{asset:([\w.-]+)\}\}/g, (_, name) =>
    `data:image/png;base64,${fs.readFileSync(path.join(PAGE_DIR, 'assets', name)).toString('base64')}`);
  return piece.endsWith('.js') ? `/* ---- ${piece} ---- */\n${inlined}` : inlined;
}

test('the console document holds every listed piece once, its script parses, and the key is left for the service', () => {
  const html = buildConsole();
  const [[shell], ...pieces] = listed();
  assert.equal(shell, 'admin/markup/document.html');
  for (const [piece, text] of pieces) {
    const want = expectedText(piece, text);
    const at = html.indexOf(want);
    assert.notEqual(at, -1, `${piece} is missing`);
    assert.equal(html.indexOf(want, at + 1), -1, `${piece} appears twice`);
  }
  assert.equal(html.match(/%%QUENOR_PUBLISHABLE_KEY%%/g).length, 1);
  assert.doesNotMatch(html, /\{\{(asset|styles|script|markup)[^}]*\}\}/, 'no marker is left unfilled');
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
  assert.equal(scripts.length, 1);
  assert.doesNotThrow(() => new vm.Script(scripts[0]));
});

test('every id the console script looks up is in its markup', () => {
  const html = buildConsole();
  const ids = new Set([...html.matchAll(/\sid="([\w-]+)"/g)].map((m) => m[1]));
  const script = /<script>([\s\S]*?)<\/script>/.exec(html)[1];
  const used = new Set([...script.matchAll(/\$\('([\w-]+)'\)/g)].map((m) => m[1]));
  for (const [, , id] of script.matchAll(/(setStatus|guarded)\('([\w-]+)'/g)) used.add(id);
  const missing = [...used].filter((id) => !ids.has(id));
  assert.deepEqual(missing, []);
});

test('roles, states and audit rows in the console\'s words', () => {
  const c = consoleRules();
  assert.equal(c.roleLabel('sales_erp'), 'Sales staff');
  assert.equal(c.roleLabel('group'), 'Group staff');
  assert.equal(c.roleLabel('captain'), 'captain');
  assert.equal(c.stateLabel('no_password'), 'Waiting for its password');
  assert.equal(c.stateLabel('disabled'), 'Disabled');
  const cases = [
    // row, what, change, who
    [{ action: 'role_changed', subject: 'ann@x.example', before: 'sales_erp · NLA', after: 'inventory_manager · NLA', by_email: 'o@x.example', by_name: 'Owner' },
      'ann@x.example · role changed', 'sales_erp · NLA → inventory_manager · NLA', 'Owner · o@x.example'],
    [{ action: 'account_disabled', subject: 'ann@x.example', before: '', after: '', by_email: null },
      'ann@x.example · account disabled', '', 'command line'],
    [{ action: 'location_retired', subject: 'Queen St', before: 'retail_store · NLA', after: '', by_email: 'o@x.example' },
      'Queen St · location retired', 'was retail_store · NLA', 'o@x.example'],
    [{ action: 'shipment_closed', subject: 'SL-2026-0001', before: '52', after: '51', by_email: 'i@x.example' },
      'SL-2026-0001 · receiving closed', '52 expected · 51 received', 'i@x.example'],
    [{ action: 'something_new', subject: '', before: '', after: 'x', by_email: 'i@x.example' }, 'something_new', 'x', 'i@x.example'],
  ];
  for (const [row, what, change, who] of cases) {
    assert.equal(c.auditWhat(row), what, row.action);
    assert.equal(c.auditChange(row), change, row.action);
    assert.equal(c.auditWho(row), who, row.action);
  }
  assert.equal(c.changeText(c.amountText(24), c.amountText(26.5)), '24.00 → 26.50');
  assert.equal(c.changeText(c.amountText(null), c.amountText(null)), '—');
});

test('the message for a set-password link names the account, the whole link and until when it works', () => {
  const c = consoleRules();
  const link = { url: '/set-password#email=ann%40x.example&token=abc', expires_at: '2026-09-19T10:00:00.000Z' };
  const fresh = c.linkMessage('new', { email: 'ann@x.example', display_name: 'Ann' }, link, 'https://cloud.example');
  const lines = fresh.split('\n');
  assert.equal(lines[0], 'Hello Ann,');
  assert.match(lines[2], /account ann@x\.example is ready/);
  assert.equal(lines[3], 'https://cloud.example/set-password#email=ann%40x.example&token=abc');
  assert.match(lines[5], new RegExp(`until ${c.whenText(link.expires_at)}\\.`));
  const reset = c.linkMessage('reset', { email: 'ann@x.example' }, { ...link, url: 'https://public.example/set-password#t' },
    'http://127.0.0.1:54321');
  assert.match(reset, /^Hello ann@x\.example,\n\nhere is a link to choose a new password/);
  assert.match(reset, /\nhttps:\/\/public\.example\/set-password#t\n/, 'a link at the service\'s public address stays there');
  assert.deepEqual({ ...c.linkFromFragment('#email=ann%40x.example&token=a-b_c') }, { email: 'ann@x.example', token: 'a-b_c' });
  assert.deepEqual({ ...c.linkFromFragment('') }, { email: '', token: '' });
});

test('a day filter is the start of that local day, or of the next for an end that includes it', () => {
  const c = consoleRules();
  const start = c.dayStartIso('2026-09-18');
  assert.equal(new Date(start).getDate(), 18);
  assert.equal(new Date(start).getHours(), 0);
  assert.match(start, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.000Z$/, 'as the service writes times');
  assert.equal(new Date(c.dayStartIso('2026-09-30', true)).getDate(), 1);
  assert.equal(c.dayStartIso(''), '');
  assert.equal(c.dayStartIso('18/09/2026'), '');
});

test('a new password is at least 8 characters and typed the same twice', () => {
  const c = consoleRules();
  assert.equal(c.newPasswordProblem('short', 'short'), 'A password needs at least 8 characters.');
  assert.equal(c.newPasswordProblem('long-enough', 'long-enougH'), 'The two passwords differ. Type the same password twice.');
  assert.equal(c.newPasswordProblem('long-enough', 'long-enough'), '');
});
