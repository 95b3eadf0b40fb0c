// Shared helpers of the page's browser tests: Debian's Chromium driven by playwright-core,
// page variants built with chosen settings, and a tiny loopback server for tests that need
// no backend. Every helper that starts something can register its own teardown on a test
// context (`t.after`), so nothing outlives the test that started it, even when it fails.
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
