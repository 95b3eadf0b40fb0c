// Shared helpers of the page's browser tests: Debian's Chromium driven by playwright-core,
// page variants built with chosen settings, and a tiny loopback server for tests that need
// no backend. Every helper that starts something can register its own teardown on a test
// context (`t.after`), so nothing outlives the test that started it, even when it fails.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { buildPage, loadSettings } from '../../build.mjs';

export const PAGE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const CHROMIUM_PATH = '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];
/** Where the page keeps its signed-in session in local storage. */
export const AUTH_KEY = 'quenorglobal_inventory_v426_auth';

/** Registers `fn` to run after the test (or suite) context `t`, when one is given. */
function teardown(t, fn) {
  if (t) t.after(fn);
}

/**
 * Starts headless Chromium with the project's flags. Closed after `t` when given.
 * @returns {Promise<import('playwright-core').Browser>}
 */
export async function launchBrowser(t, options = {}) {
  const browser = await chromium.launch({
    executablePath: CHROMIUM_PATH,
    args: CHROMIUM_ARGS,
    headless: true,
    timeout: 30_000,
    ...options,
  });
  teardown(t, () => browser.close());
  return browser;
}

/**
 * Builds the page with the default settings overridden by `settings` (backendUrl, apiKey,
 * companyWebsite); the environment is not read. Returns the document's text.
 */
export function buildPageHtml(settings = {}, dir = PAGE_DIR) {
  return buildPage({ ...loadSettings(null, {}), ...settings }, dir);
}

/**
 * Builds a page variant into a fresh temporary folder, removed after `t` when given.
 * @returns {{ file: string, html: string }} the written index.html and its text
 */
export function buildPageFile(t, settings = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quenor-page-'));
  teardown(t, () => fs.rmSync(folder, { recursive: true, force: true }));
  const file = path.join(folder, 'index.html');
  const html = buildPageHtml(settings);
  fs.writeFileSync(file, html);
  return { file, html };
}

/**
 * Serves `html` on 127.0.0.1 at a free port: every path and method gets the document,
 * never cached. Stopped after `t` when given; it never holds the process open by itself.
 * @returns {Promise<{ url: string, port: number, close: () => Promise<void> }>}
 */
export async function servePage(t, html) {
  const body = Buffer.from(html);
  const server = http.createServer((req, res) => {
    res.writeHead(200, {
      'Content-Type': 'text/html; charset=utf-8',
      'Cache-Control': 'no-store',
      'Content-Length': body.length,
    });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  // A server nobody closed must not keep the test file's process alive after its tests.
  server.unref();
  const { port } = server.address();
  const close = () => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(() => resolve());
  });
  teardown(t, close);
  return { url: `http://127.0.0.1:${port}/`, port, close };
}

/**
 * Opens `url` in a fresh browser context of `browser` and collects the page's script errors
 * (uncaught exceptions and console errors). The context is closed after `t` when given.
 * @returns {Promise<{ page: import('playwright-core').Page, errors: string[] }>}
 */
export async function openPage(t, browser, url, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  teardown(t, () => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(url);
  return { page, errors };
}

/** Removes the opening animation at once, so that tests can click the page beneath it. */
export function dismissLoader(page) {
  return page.evaluate(() => document.getElementById('quenorAppLoader')?.remove());
}

/** The id of the file delivery's panel. */
export const DELIVERY_PANEL = 'vantleExportReadyV370';

/**
 * Clicks the save link of the file delivery's panel and gives the download it starts (on this
 * page for a local link, on the new page a hand-off link opens): its suggested name and bytes.
 * @returns {Promise<{ name: string, bytes: Buffer }>}
 */
export async function followSaveLink(context, page) {
  const download = new Promise((resolve) => {
    page.on('download', resolve);
    context.on('page', (p) => p.on('download', resolve));
  });
  await page.click(`#${DELIVERY_PANEL} a`);
  const got = await download;
  return { name: got.suggestedFilename(), bytes: fs.readFileSync(await got.path()) };
}

/** How long a browser test waits for the condition it needs. */
export const WAIT = { timeout: 30_000 };

/**
 * Text of an element as a test reads it: a field's value, else its `textContent`, or with
 * `shown` its `innerText` (the text as laid out: line breaks between blocks, hidden parts left out).
 */
export function text(page, id, { shown = false } = {}) {
  return page.evaluate(([i, laidOut]) => {
    const el = document.getElementById(i);
    if ('value' in el && el.tagName !== 'BUTTON') return el.value;
    return laidOut ? el.innerText : el.textContent;
  }, [id, shown]);
}

/** `text` with `shown`: the text as laid out on the screen. */
export function shownText(page, id) {
  return text(page, id, { shown: true });
}

/**
 * Waits until an element's text (as `text` reads it) equals `want` or matches it (a RegExp);
 * fails with what the element shows instead.
 */
export async function waitText(page, id, want, { shown = false } = {}) {
  const pattern = want instanceof RegExp ? { source: want.source } : { exact: want };
  try {
    await page.waitForFunction(([i, p, laidOut]) => {
      const el = document.getElementById(i);
      if (!el) return false;
      const v = 'value' in el && el.tagName !== 'BUTTON' ? el.value : laidOut ? el.innerText : el.textContent;
      return p.exact !== undefined ? v === p.exact : new RegExp(p.source).test(v);
    }, [id, pattern, shown], WAIT);
  } catch (e) {
    assert.fail(`#${id} shows ${JSON.stringify(await text(page, id, { shown }))}, expected ${want}`);
  }
}

/** `waitText` with `shown`: waits for the text as laid out on the screen. */
export function waitShownText(page, id, want) {
  return waitText(page, id, want, { shown: true });
}

/** Waits until the workspace has loaded (or reloaded) in sync, and removes the opening animation. */
export async function waitLoaded(page) {
  await page.waitForFunction(() => document.body.dataset.boot === 'done' &&
    /^(LIVE SYNC|SYNC ERROR)/.test(document.getElementById('workspaceSub').textContent), null, WAIT);
  assert.match(await shownText(page, 'workspaceSub'), /^LIVE SYNC/);
  await dismissLoader(page);
}

/**
 * Opens the page at `url` as a device signed in through the stored session `auth`: its own
 * browser context (options `context`), closed after `t` when given. Records the database
 * functions the page calls in `calls` ({ name, args }) and its uncaught errors in `errors` (with
 * `consoleErrors`, console errors too). With `refuseDialogs`, a dialog the test does not expect
 * (`page.expectingDialog` unset) is dismissed and counted as an error. Waits until the workspace
 * has loaded.
 * @returns {Promise<{ context: import('playwright-core').BrowserContext, page: import('playwright-core').Page, calls: {name: string, args: any}[], errors: string[] }>}
 */
export async function openSignedIn(t, browser, url, auth, { context: contextOptions = {}, consoleErrors = false, refuseDialogs = false } = {}) {
  const context = await browser.newContext(contextOptions);
  teardown(t, () => context.close());
  // Only the first load stores the session: a reload keeps the one the page may have renewed.
  await context.addInitScript(([key, value]) => {
    if (!localStorage.getItem(key)) localStorage.setItem(key, value);
  }, [AUTH_KEY, JSON.stringify(auth)]);
  const page = await context.newPage();
  const calls = [];
  const errors = [];
  page.on('request', (r) => {
    const m = /\/rest\/v1\/rpc\/([\w]+)/.exec(r.url());
    if (m) calls.push({ name: m[1], args: r.postDataJSON() });
  });
  page.on('pageerror', (e) => errors.push(e.message));
  if (consoleErrors) page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  if (refuseDialogs) {
    page.on('dialog', (d) => {
      if (!page.expectingDialog) { errors.push(`unexpected dialog: ${d.message()}`); d.dismiss(); }
    });
  }
  await page.goto(url);
  await waitLoaded(page);
  return { context, page, calls, errors };
}

/** The recorded calls of one database function made since `from`. */
export function callsOf(calls, name, from = 0) {
  return calls.slice(from).filter((c) => c.name === name);
}
