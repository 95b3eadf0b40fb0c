// The page frame in Chromium: views in order, first pages open at start, tab switching with
// its page-opened hooks, the REVIEW fold, and the details sheet's closing rules.
import assert from 'node:assert/strict';
import { before, after, test } from 'node:test';
import { launchBrowser, buildPageHtml, servePage, openPage, dismissLoader } from './harness.mjs';

const WORKSPACES = [
  { id: 'ownerWorkspace', short: 'owner', hook: 'ownerPageOpened',
    pages: ['overview', 'inventory', 'shipments', 'activity', 'alerts'] },
  { id: 'shipmentWorkspace', short: 'ship', hook: 'shipmentPageOpened',
    pages: ['scanner', 'manual', 'manifest', 'samples', 'history'] },
  { id: 'inventoryWorkspace', short: 'inv', hook: 'inventoryPageOpened',
    pages: ['overview', 'receive', 'stock', 'activity', 'alerts'] },
  { id: 'salesWorkspace', short: 'sales', hook: 'salesPageOpened',
    pages: ['overview', 'terminal', 'stock', 'activity'] },
];

let browser;
let server;
let url;

before(async () => {
  // No backend: page-opened hooks that load data fail quietly against a closed port.
  server = await servePage(null, buildPageHtml({ backendUrl: 'http://127.0.0.1:9' }));
  url = server.url;
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/** Names of the active pages and tabs of one workspace, across the whole document. */
function activeOf(page, short) {
  return page.evaluate((s) => ({
    pages: [...document.querySelectorAll(`[data-${s}-page].active`)].map((e) => e.getAttribute(`data-${s}-page`)),
    tabs: [...document.querySelectorAll(`[data-${s}-tab].active`)].map((e) => e.getAttribute(`data-${s}-tab`)),
  }), short);
}

/** Shows the app view with only workspace `id`, as sign-in would, so its tabs can be clicked. */
function showWorkspace(page, id) {
  return page.evaluate((wid) => {
    document.getElementById('quenorAppLoader')?.remove();
    document.getElementById('loginView').classList.add('hidden');
    document.getElementById('appView').classList.remove('hidden');
    for (const w of ['ownerWorkspace', 'shipmentWorkspace', 'inventoryWorkspace', 'salesWorkspace']) {
      document.getElementById(w).classList.toggle('hidden', w !== wid);
    }
  }, id);
}

/** Wraps the four page-opened hooks; calls land in window.hookCalls as [hook, name, fold state]. */
function spyOnHooks(page) {
  return page.evaluate((hooks) => {
    window.hookCalls = [];
    for (const hook of hooks) {
      const original = window[hook];
      window[hook] = (name) => {
        window.hookCalls.push([hook, name, shipState.confirmedManifestExpanded]);
        return original(name);
      };
    }
  }, WORKSPACES.map((w) => w.hook));
}

test('at start the views stand in order and every workspace shows its first page and tab', async (t) => {
  const { page, errors } = await openPage(t, browser, url);
  const top = await page.evaluate(() => [...document.body.children]
    .filter((e) => e.tagName !== 'SCRIPT')
    .map((e) => [e.id || e.className, e.classList.contains('hidden')]));
  assert.deepEqual(top.map(([name]) => name),
    ['quenorAppLoader', 'top', 'loginView', 'accessView', 'fabricView', 'appView', 'modal']);
  assert.deepEqual(top.slice(1).map(([, hidden]) => hidden), [false, false, true, true, true, true]);
  for (const w of WORKSPACES) {
    assert.deepEqual(await activeOf(page, w.short), { pages: [w.pages[0]], tabs: [w.pages[0]] }, w.id);
  }
  assert.deepEqual(errors, []);
});

test('a tab opens its page alone and runs its workspace hook with the page name, again when re-clicked', async (t) => {
  const { page } = await openPage(t, browser, url);
  await spyOnHooks(page);
  for (const w of WORKSPACES) {
    await showWorkspace(page, w.id);
    const others = WORKSPACES.filter((o) => o !== w).map((o) => o.short);
    const othersBefore = await Promise.all(others.map((s) => activeOf(page, s)));
    for (const name of [...w.pages.slice(1), w.pages[0], w.pages[0]]) {
      await page.evaluate(() => { window.hookCalls = []; });
      await page.click(`[data-${w.short}-tab="${name}"]`);
      assert.deepEqual(await activeOf(page, w.short), { pages: [name], tabs: [name] }, `${w.id} ${name}`);
      const calls = await page.evaluate(() => window.hookCalls.map(([hook, n]) => [hook, n]));
      assert.deepEqual(calls, [[w.hook, name]], `${w.id} ${name}`);
    }
    assert.deepEqual(await Promise.all(others.map((s) => activeOf(page, s))), othersBefore,
      `tabs of ${w.id} leave the other workspaces alone`);
  }
});

test('REVIEW folds the confirmed manifest before its hook runs; other shipment tabs leave it', async (t) => {
  const { page } = await openPage(t, browser, url);
  await spyOnHooks(page);
  await showWorkspace(page, 'shipmentWorkspace');
  for (const [name, want] of [['manual', true], ['history', true], ['samples', true], ['scanner', true], ['manifest', false]]) {
    await page.evaluate(() => { shipState.confirmedManifestExpanded = true; window.hookCalls = []; });
    await page.click(`[data-ship-tab="${name}"]`);
    assert.equal(await page.evaluate('shipState.confirmedManifestExpanded'), want, name);
    assert.deepEqual(await page.evaluate('window.hookCalls'), [['shipmentPageOpened', name, want]], name);
  }
});

test('the details sheet closes on Close and beside the sheet, not on a click inside it', async (t) => {
  const { page } = await openPage(t, browser, url);
  // Room around the sheet whatever the style sheets say, so the dimmed area can be clicked.
  await dismissLoader(page);
  await page.addStyleTag({ content: '#modal { padding: 40px !important; }' });
  const shown = () => page.evaluate(() => !document.getElementById('modal').classList.contains('hidden'));
  const texts = () => page.evaluate(() => ['modalTitle', 'modalSub', 'modalBody']
    .map((id) => document.getElementById(id).innerHTML));

  await page.evaluate(() => showModal('Style 1001', 'Sri Lanka', '<p id="inside">3 pieces</p>'));
  assert.deepEqual(await texts(), ['Style 1001', 'Sri Lanka', '<p id="inside">3 pieces</p>']);
  for (const inside of ['#inside', '#modalTitle', '.sheet']) {
    await page.click(inside);
    assert.equal(await shown(), true, `click on ${inside}`);
  }
  await page.click('#modal', { position: { x: 5, y: 5 } });
  assert.equal(await shown(), false, 'click beside the sheet');

  await page.evaluate(() => showModal('<b>Again</b>', undefined, '<i>new</i>'));
  assert.deepEqual(await texts(), ['&lt;b&gt;Again&lt;/b&gt;', '', '<i>new</i>']);
  await page.keyboard.press('Escape');
  assert.equal(await shown(), true, 'Escape does not close it');
  await page.click('#modalClose');
  assert.equal(await shown(), false, 'Close');
});
