// The file delivery chain in Chromium against the real quenor-cloud's download hand-off: the
// share sheet (absent, completed, cancelled, failing), the hand-off under the signed-in or the
// fabric session, the local link when the hand-off is refused or impossible, the failure when
// not even that works, and the one panel with its layouts. The links are followed and the
// downloaded bytes and names compared with what was handed over.
// The share sheet is the browser's own: tests that need one install a stand-in for
// navigator.share / navigator.canShare before the page loads (headless Chromium has none).
// Only the cases of a hand-off answering success without a link (or not JSON) use an intercepted
// answer: the real function always sends a link. While the cloud under test does not serve the
// hand-off yet (it answers 404), a stand-in in the browser answers for that one function and
// says so in the test output.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import { launchBrowser, buildPageHtml, servePage, dismissLoader, followSaveLink, openSignedIn, DELIVERY_PANEL as PANEL } from './harness.mjs';
import { CLOUD_BINARY, SHIPMENT_STAFF, startCloud, seedShipmentBuyer } from './shipment-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const WAIT = { timeout: 30_000 };
const BRIDGE_PATH = '/functions/v1/quenor-vantle-download-bridge-v367';
/** A name with blanks, non-ASCII letters and characters that must be percent-encoded. */
const ODD_NAME = 'Quenor Ünïcode (manifest) #7 – 2026.csv';

let cloud;
let browser;
let pageUrl;
let staffAuth;
/** Whether the cloud under test serves the download hand-off itself. */
let handoffServed;

/** Whether the cloud serves the download hand-off (an unknown server function answers 404). */
async function cloudServesHandoff() {
  const res = await fetch(`${cloud.url}${BRIDGE_PATH}`, {
    method: 'POST',
    headers: { apikey: cloud.key, Authorization: `Bearer ${staffAuth.access_token}`, 'Content-Type': 'text/plain', 'x-file-name': 'probe.txt' },
    body: 'probe',
  });
  return res.status !== 404;
}

/**
 * A stand-in for the download hand-off, used only while the cloud under test has none: it
 * answers in the browser as the cloud's function does (a bad token 401, an empty file refused,
 * else a link that downloads the stored bytes as an attachment under the decoded name).
 */
async function standInHandoff(context) {
  const files = [];
  const cors = { 'Access-Control-Allow-Origin': '*' };
  const linkBase = `${cloud.url}/storage/v1/object/sign/exports/stand-in-`;
  await context.route(`**${BRIDGE_PATH}`, (route) => {
    const request = route.request();
    const headers = request.headers();
    const json = (status, body) => route.fulfill({ status, headers: { ...cors, 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    if (!/^Bearer ey/.test(headers.authorization || '')) return json(401, { message: 'Invalid JWT' });
    const body = request.postDataBuffer() || Buffer.alloc(0);
    if (!body.length) return json(400, { error: 'The file is empty.' });
    files.push({ name: decodeURIComponent(headers['x-file-name']), type: headers['content-type'], body });
    return json(200, { url: `${linkBase}${files.length - 1}` });
  });
  await context.route(`${linkBase}*`, (route) => {
    const file = files[Number(route.request().url().slice(linkBase.length))];
    return route.fulfill({ status: 200, body: file.body, headers: {
      'Content-Type': file.type, 'Content-Disposition': `attachment; filename*=UTF-8''${encodeURIComponent(file.name)}`,
    } });
  });
}

/**
 * Opens the page in a fresh browser context (signed out: the sign-in view), after `setup` runs
 * in it before any page script (stand-ins for the share sheet). Records the hand-off requests.
 */
async function openPage(t, setup = null, arg = null) {
  const context = await browser.newContext({ acceptDownloads: true });
  t.after(() => context.close());
  if (setup) await context.addInitScript(setup, arg);
  if (!handoffServed) await standInHandoff(context);
  const page = await context.newPage();
  const uploads = [];
  const errors = [];
  page.on('request', (r) => {
    if (r.url().endsWith(BRIDGE_PATH) && r.method() === 'POST') uploads.push({ headers: r.headers() });
  });
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.boot === 'done', null, WAIT);
  await dismissLoader(page);
  return { context, page, uploads, errors };
}

/** Signs the page in with a session record (as the sign-in would leave it). */
function signIn(page, auth) {
  return page.evaluate((a) => { signinState.auth = a; }, auth);
}

/**
 * Delivers a file through saveBlob and gives its result. `type` null makes a blob without one.
 * @returns {Promise<boolean>}
 */
function deliver(page, text, name, type = 'text/csv;charset=utf-8') {
  return page.evaluate(([t, n, ty]) => saveBlob(ty === null ? new Blob([t]) : new Blob([t], { type: ty }), n), [text, name, type]);
}

/** What the panel shows: visibility, border colour, text, and its link when there is one. */
function panel(page) {
  return page.evaluate((id) => {
    const all = document.querySelectorAll(`#${id}`);
    const box = all[0];
    if (!box) return null;
    const link = box.querySelector('a');
    const style = getComputedStyle(box);
    return {
      count: all.length,
      shown: style.display !== 'none',
      border: style.borderTopColor,
      text: box.innerText,
      link: link ? { href: link.href, text: link.textContent, target: link.target, rel: link.rel, download: link.download } : null,
      buttons: [...box.querySelectorAll('button')].map((b) => [b.type, b.textContent]),
    };
  }, PANEL);
}

const GREEN = 'rgb(46, 125, 50)';
const RED = 'rgb(180, 35, 24)';
const GREY = 'rgb(102, 102, 102)';
const HANDOFF_TEXT = 'Tap the button below. Android will open the file through a normal HTTPS download.';
const LOCAL_TEXT = 'Cloud handoff was unavailable. Tap below to save the generated file.';

/** A share sheet stand-in: `mode` is "complete", "cancel" or "fail"; calls are kept in window.__shares. */
function shareSheet(mode) {
  window.__shares = [];
  Object.defineProperty(navigator, 'canShare', { configurable: true, value: (data) => Boolean(data && data.files && data.files.length === 1) });
  Object.defineProperty(navigator, 'share', {
    configurable: true,
    value: async (data) => {
      const [file] = data.files;
      window.__shares.push({ title: data.title, name: file.name, type: file.type, text: await file.text() });
      if (mode === 'cancel') throw new DOMException('Share canceled', 'AbortError');
      if (mode === 'fail') throw new DOMException('Permission denied', 'NotAllowedError');
    },
  });
}

/** No share sheet at all, whatever the browser has. */
function noShareSheet() {
  delete Navigator.prototype.share;
  delete Navigator.prototype.canShare;
}

describe('file delivery', { skip }, () => {
  before(async () => {
    cloud = await startCloud();
    ({ auth: staffAuth } = await seedShipmentBuyer(cloud, { sizes: [] }));
    handoffServed = await cloudServesHandoff();
    if (!handoffServed) console.log('# the cloud under test has no download hand-off yet: a stand-in answers for it');
    browser = await launchBrowser();
    pageUrl = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }))).url;
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  test('without a share sheet the file goes to the hand-off and its link downloads the exact bytes under the name', async (t) => {
    const { context, page, uploads, errors } = await openPage(t, noShareSheet);
    await signIn(page, staffAuth);
    const text = '\uFEFFStyle,Colour\nH26-018,"Navy, Deep"\n=1+1,Ünïcode';
    const result = await deliver(page, text, ODD_NAME);
    assert.equal(result, true);
    assert.equal(uploads.length, 1);
    const [upload] = uploads;
    assert.equal(upload.headers.authorization, `Bearer ${staffAuth.access_token}`);
    assert.equal(upload.headers.apikey, cloud.key);
    assert.equal(upload.headers['content-type'], 'text/csv;charset=utf-8');
    assert.equal(upload.headers['x-file-name'], encodeURIComponent(ODD_NAME));
    assert.equal(upload.headers['x-file-name'], 'Quenor%20%C3%9Cn%C3%AFcode%20(manifest)%20%237%20%E2%80%93%202026.csv');
    const shown = await panel(page);
    assert.equal(shown.count, 1);
    assert.equal(shown.shown, true);
    assert.equal(shown.border, GREEN);
    assert.equal(shown.text, `EXPORT READY\n${HANDOFF_TEXT}\nTAP TO SAVE · ${ODD_NAME}\nClose`);
    assert.ok(shown.link.href.startsWith(`${cloud.url}/storage/v1/object/sign/exports/`), shown.link.href);
    assert.deepEqual([shown.link.target, shown.link.rel, shown.link.download], ['_blank', 'noopener', ODD_NAME]);
    assert.deepEqual(shown.buttons, [['button', 'Close']]);
    const got = await followSaveLink(context, page);
    assert.equal(got.name, ODD_NAME);
    assert.deepEqual(got.bytes, Buffer.from(text, 'utf8'));
    await page.click(`#${PANEL} button`);
    assert.equal((await panel(page)).shown, false, 'Close hides the panel');
    assert.deepEqual(errors, []);
  });

  test('the panel: fixed at the bottom above everything, one for every delivery, a second delivery replaces the first', async (t) => {
    const { page } = await openPage(t, noShareSheet);
    assert.equal(await panel(page), null, 'no panel before the first delivery');
    await signIn(page, staffAuth);
    assert.equal(await deliver(page, 'a', 'first.csv'), true);
    const look = await page.evaluate((id) => {
      const s = getComputedStyle(document.getElementById(id));
      const link = getComputedStyle(document.querySelector(`#${id} a`));
      return {
        box: [s.position, s.left, s.right, s.bottom, s.zIndex, s.backgroundColor, s.color, s.borderTopWidth,
          s.borderRadius, s.padding, s.fontSize, s.lineHeight, s.boxShadow],
        last: document.body.lastElementChild.id,
        link: [link.display, link.backgroundColor, link.color, link.textDecorationLine, link.fontWeight, link.padding, link.borderRadius],
      };
    }, PANEL);
    assert.deepEqual(look.box, ['fixed', '12px', '12px', '12px', '2147483000', 'rgb(11, 11, 11)', 'rgb(255, 255, 255)', '1px',
      '12px', '14px', '13px', '18.2px', 'rgba(0, 0, 0, 0.533) 0px 10px 35px 0px']);
    assert.equal(look.last, PANEL, 'appended at the end of the body');
    assert.deepEqual(look.link, ['block', 'rgb(255, 255, 255)', 'rgb(0, 0, 0)', 'none', '900', '11px', '8px']);
    // A second delivery shows "Preparing …" first (the hand-off is held until that is seen).
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route(`**${BRIDGE_PATH}`, async (route) => { await held; await route.fallback(); });
    const second = deliver(page, 'b', 'second.csv');
    await page.waitForFunction((id) => document.getElementById(id).innerText === 'Preparing second.csv...\nClose', PANEL, WAIT);
    const preparing = await panel(page);
    assert.equal(preparing.border, GREY);
    assert.equal(preparing.link, null, 'the earlier link is gone');
    release();
    assert.equal(await second, true);
    const shown = await panel(page);
    assert.equal(shown.count, 1);
    assert.match(shown.text, /TAP TO SAVE · second\.csv/);
  });

  test('a completed share ends the delivery; a cancelled one gives false and uploads nothing; a failing one goes on', async (t) => {
    const cases = [
      // [share sheet, result, panel text, border, uploads]
      ['complete', true, 'Export opened in Android Share / Save: share.csv\nClose', GREEN, 0],
      ['cancel', false, 'Export cancelled.\nClose', GREY, 0],
      ['fail', true, `EXPORT READY\n${HANDOFF_TEXT}\nTAP TO SAVE · share.csv\nClose`, GREEN, 1],
    ];
    for (const [mode, want, text, border, uploadCount] of cases) {
      const { page, uploads } = await openPage(t, shareSheet, mode);
      await signIn(page, staffAuth);
      assert.equal(await deliver(page, 'x,y', 'share.csv'), want, mode);
      const shown = await panel(page);
      assert.deepEqual([shown.text, shown.border], [text, border], mode);
      assert.equal(uploads.length, uploadCount, mode);
      const shares = await page.evaluate(() => window.__shares);
      assert.deepEqual(shares, [{ title: 'share.csv', name: 'share.csv', type: 'text/csv;charset=utf-8', text: 'x,y' }], mode);
    }
  });

  test('a blob without a media type is shared and uploaded as application/octet-stream', async (t) => {
    const { page, uploads } = await openPage(t, shareSheet, 'fail');
    await signIn(page, staffAuth);
    assert.equal(await deliver(page, 'raw', 'raw.bin', null), true);
    assert.equal((await page.evaluate(() => window.__shares))[0].type, 'application/octet-stream');
    assert.equal(uploads[0].headers['content-type'], 'application/octet-stream');
  });

  test('the fabric session\'s token goes with the upload even when a main session exists', async (t) => {
    const { page, uploads } = await openPage(t, noShareSheet);
    const other = await cloud.signIn(SHIPMENT_STAFF.email, SHIPMENT_STAFF.password);
    assert.notEqual(other.access_token, staffAuth.access_token);
    await signIn(page, staffAuth);
    await page.evaluate((a) => { fabricState.auth = a; }, other);
    assert.equal(await deliver(page, 'f', 'fabric.csv'), true);
    assert.equal(uploads[0].headers.authorization, `Bearer ${other.access_token}`);
    assert.match((await panel(page)).text, new RegExp(HANDOFF_TEXT.replace(/\./g, '\\.')));
    // A fabric session without an access token does not count.
    await page.evaluate(() => { fabricState.auth = { refresh_token: 'r' }; });
    assert.equal(await deliver(page, 'g', 'main.csv'), true);
    assert.equal(uploads[1].headers.authorization, `Bearer ${staffAuth.access_token}`);
  });

  test('without a session, with a refused token or a hand-off without a link, the local link saves the file', async (t) => {
    const cases = [
      // [name, session, intercept the hand-off with this answer, uploads]
      ['no session', null, null, 0],
      ['a refused token', { access_token: 'expired.or.forged', refresh_token: 'r', expires_at: 1 }, null, 1],
      ['an answer without url', 'staff', { status: 200, body: '{"path":"x"}' }, 1],
      ['an answer that is not JSON', 'staff', { status: 200, body: 'stored' }, 1],
    ];
    for (const [name, session, intercepted, uploadCount] of cases) {
      const { context, page, uploads } = await openPage(t, noShareSheet);
      if (session) await signIn(page, session === 'staff' ? staffAuth : session);
      if (intercepted) {
        await page.route(`**${BRIDGE_PATH}`, (route) => route.fulfill({
          status: intercepted.status, body: intercepted.body, headers: { 'Access-Control-Allow-Origin': '*' },
        }));
      }
      const text = `bytes of ${name} · ü`;
      assert.equal(await deliver(page, text, ODD_NAME), true, name);
      assert.equal(uploads.length, uploadCount, name);
      const shown = await panel(page);
      assert.equal(shown.text, `EXPORT READY\n${LOCAL_TEXT}\nTAP TO SAVE · ${ODD_NAME}\nClose`, name);
      assert.match(shown.link.href, /^blob:/, name);
      assert.equal(shown.link.download, ODD_NAME, name);
      const got = await followSaveLink(context, page);
      assert.equal(got.name, ODD_NAME, name);
      assert.deepEqual(got.bytes, Buffer.from(text), name);
    }
  });

  test('when not even a local link can be made the panel says why and the result is false', async (t) => {
    const noLinks = () => {
      delete Navigator.prototype.share;
      URL.createObjectURL = () => { throw new Error('no object URLs here'); };
    };
    const cases = [
      // [session, file text, panel text, intercept the hand-off with this answer]
      [null, 'x', 'Export failed: Sign in first.\nClose', null],
      ['staff', '', 'Export failed: The file is empty.\nClose', null],
      ['staff', 'x', 'Export failed: Download handoff failed.\nClose', { status: 500, body: 'gateway' }],
    ];
    for (const [session, content, text, intercepted] of cases) {
      const { page } = await openPage(t, noLinks);
      if (session) await signIn(page, staffAuth);
      if (intercepted) {
        await page.route(`**${BRIDGE_PATH}`, (route) => route.fulfill({
          status: intercepted.status, body: intercepted.body, headers: { 'Access-Control-Allow-Origin': '*' },
        }));
      }
      assert.equal(await deliver(page, content, 'x.csv'), false, text);
      const shown = await panel(page);
      assert.deepEqual([shown.text, shown.border, shown.link], [text, RED, null], text);
    }
    // The cloud down: the browser's network error is the reason given.
    const { page } = await openPage(t, noLinks);
    await signIn(page, staffAuth);
    await page.route(`**${BRIDGE_PATH}`, (route) => route.abort('connectionrefused'));
    assert.equal(await deliver(page, 'x', 'x.csv'), false);
    assert.match((await panel(page)).text, /^Export failed: \S/);
  });
  test('the panel never covers the tab bar, and a plain message carries Close and closes by itself', async (t) => {
    /** The panel's bottom edge and text, and the top of the shown workspace's tab bar. */
    const layout = (page) => page.evaluate((id) => {
      const box = document.getElementById(id);
      const bar = [...document.querySelectorAll('.tabs')].find((b) => b.getBoundingClientRect().height > 0);
      return { bottom: box.getBoundingClientRect().bottom, tabsTop: bar.getBoundingClientRect().top, text: box.innerText };
    }, PANEL);
    const shownNow = (page) => page.evaluate((id) => getComputedStyle(document.getElementById(id)).display !== 'none', PANEL);
    for (const width of [390, 1280]) {
      const { page, errors } = await openSignedIn(t, browser, pageUrl, staffAuth, { context: { viewport: { width, height: 800 } } });
      await page.evaluate(shareSheet, 'cancel');
      assert.equal(await deliver(page, 'x', 'x.csv'), false);
      const cancelled = await layout(page);
      assert.equal(cancelled.text, 'Export cancelled.\nClose', `${width} px`);
      assert.ok(cancelled.bottom <= cancelled.tabsTop, `${width} px: the panel ends at ${cancelled.bottom}, the tab bar starts at ${cancelled.tabsTop}`);
      // The tabs stay in reach while it shows (a covered tab would not take the click).
      await page.click('[data-ship-tab="history"]', { timeout: 5000 });
      assert.equal(await page.evaluate(() => document.querySelector('[data-ship-page="history"]').classList.contains('active')), true);
      assert.equal(await shownNow(page), true);
      await page.waitForFunction((id) => getComputedStyle(document.getElementById(id)).display === 'none', PANEL, WAIT);

      // The ready layout stays until Close, above the tab bar too.
      await page.evaluate(() => { delete navigator.share; delete navigator.canShare; });
      await page.evaluate(noShareSheet);
      assert.equal(await deliver(page, 'x', 'x.csv'), true);
      const ready = await layout(page);
      assert.match(ready.text, /^EXPORT READY\n/);
      assert.ok(ready.bottom <= ready.tabsTop, `${width} px: ready panel ends at ${ready.bottom}, the tab bar starts at ${ready.tabsTop}`);
      await page.click('[data-ship-tab="scanner"]', { timeout: 5000 });
      await page.click(`#${PANEL} button`);
      assert.equal(await shownNow(page), false);
      assert.deepEqual(errors, []);
    }
  });
});
