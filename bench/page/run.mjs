#!/usr/bin/env node
// Client document start-up in Chromium: from navigation start to the sign-in view being ready
// (the page marks the body with data-boot="done" when its first view is shown), and the size
// of the built document. Targets: at most 100 ms and at most 500 KB.
//
// Each round opens the document in a fresh browser context (empty storage, so the page starts
// signed out), served from loopback like the launcher does. Prints every figure; never fails.
//
// Usage: node bench/page/run.mjs [rounds]     (default 15; the first round is a warm-up)
import { launchBrowser, buildPageHtml, servePage } from '../../page/tests/e2e/harness.mjs';

const rounds = Number(process.argv[2]) || 15;
const TARGET_MS = 100;
const TARGET_KB = 500;

const html = buildPageHtml({ backendUrl: 'http://127.0.0.1:9' });
const bytes = Buffer.byteLength(html);
const browser = await launchBrowser(null);
const server = await servePage(null, html);

/** One navigation: milliseconds from navigation start to boot done, DOM ready and load. */
async function measure() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  // Nothing but the document itself: no backend is needed before sign-in.
  await context.route((u) => u.pathname !== '/', (route) => route.abort());
  const page = await context.newPage();
  await page.addInitScript(() => {
    new MutationObserver((records, observer) => {
      if (document.body?.dataset.boot === 'done') {
        window.bootDoneAt = performance.now();
        observer.disconnect();
      }
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-boot'] });
  });
  await page.goto(server.url);
  await page.waitForFunction(() => window.bootDoneAt !== undefined, null, { timeout: 10_000 });
  const figures = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    return {
      boot: window.bootDoneAt,
      received: nav.responseEnd,
      parsed: nav.domInteractive,
      domReady: nav.domContentLoadedEventEnd,
      load: nav.loadEventEnd,
      signInShown: !document.getElementById('loginView').classList.contains('hidden'),
    };
  });
  await context.close();
  return figures;
}

const results = [];
for (let i = 0; i < rounds; i++) {
  const r = await measure();
  if (!r.signInShown) console.log('warning: the sign-in view was not shown');
  if (i > 0) results.push(r);
}
await browser.close();
await server.close();

const stats = (key) => {
  const values = results.map((r) => r[key]).sort((a, b) => a - b);
  const median = values[Math.floor(values.length / 2)];
  return `median ${median.toFixed(1)} ms  (min ${values[0].toFixed(1)}, max ${values.at(-1).toFixed(1)})`;
};
const kb = bytes / 1024;
console.log(`client document: ${bytes} bytes = ${kb.toFixed(1)} KB (target ≤ ${TARGET_KB} KB: ${kb <= TARGET_KB ? 'met' : 'NOT met'})`);
console.log(`rounds measured: ${results.length} (after one warm-up)`);
console.log(`navigation start → sign-in view ready (boot done): ${stats('boot')}`);
console.log(`navigation start → document received:            ${stats('received')}`);
console.log(`navigation start → document parsed (interactive): ${stats('parsed')}`);
console.log(`navigation start → DOMContentLoaded end:           ${stats('domReady')}`);
console.log(`navigation start → load end:                       ${stats('load')}`);
const median = results.map((r) => r.boot).sort((a, b) => a - b)[Math.floor(results.length / 2)];
console.log(`target ≤ ${TARGET_MS} ms: ${median <= TARGET_MS ? 'met' : 'NOT met'} (median)`);
const [load1] = (await import('node:os')).loadavg();
console.log(`machine load average while measuring: ${load1.toFixed(1)} (figures are only comparable on a quiet machine)`);
