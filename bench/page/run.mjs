#!/usr/bin/env node
// Client document start-up in Chromium: from navigation start to the sign-in view being ready
// (the page marks the body with data-boot="done" when its first view is shown), and the size
// of the built document. Targets: at most 100 ms and at most 500 KB.
//
// The document is served from loopback like the launcher does, and nothing is stored, so each
// navigation starts signed out. Measured in a warm tab (the page's own cost) and in a fresh
// browser context each time (renderer start-up included). Prints every figure; never fails.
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

/** A page whose every navigation records when boot marks the body done. */
async function newBenchPage() {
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
  return { context, page };
}

/** One navigation: milliseconds from navigation start to boot done and the other milestones. */
async function measure(page) {
  // Start from a blank page, so that tearing down the previous copy of the document is not counted.
  await page.goto('about:blank');
  await page.goto(server.url);
  await page.waitForFunction(() => window.bootDoneAt !== undefined, null, { timeout: 10_000 });
  return page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    return {
      boot: window.bootDoneAt,
      received: nav.responseEnd,
      parsed: nav.domInteractive,
      domReady: nav.domContentLoadedEventEnd,
      load: nav.loadEventEnd,
      ownWork: window.bootDoneAt - nav.responseStart,
      signInShown: !document.getElementById('loginView').classList.contains('hidden'),
    };
  });
}

// Warm: one browser tab navigated again and again from a blank page (its renderer is already
// running), which is the page's own cost. Cold: a fresh browser context each time, renderer start-up included.
const warm = [];
const cold = [];
{
  const { context, page } = await newBenchPage();
  for (let i = 0; i <= rounds; i++) {
    const r = await measure(page);
    if (!r.signInShown) console.log('warning: the sign-in view was not shown');
    if (i > 0) warm.push(r);
  }
  await context.close();
}
for (let i = 0; i < Math.min(rounds, 8); i++) {
  const { context, page } = await newBenchPage();
  cold.push(await measure(page));
  await context.close();
}
await browser.close();
await server.close();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const stats = (results, key) => {
  const values = results.map((r) => r[key]).sort((a, b) => a - b);
  return `median ${median(values).toFixed(1)} ms  (min ${values[0].toFixed(1)}, max ${values.at(-1).toFixed(1)})`;
};
const kb = bytes / 1024;
console.log(`client document: ${bytes} bytes = ${kb.toFixed(1)} KB (target ≤ ${TARGET_KB} KB: ${kb <= TARGET_KB ? 'met' : 'NOT met'})`);
console.log(`warm tab, ${warm.length} navigations after one warm-up:`);
console.log(`  navigation start → sign-in view ready (boot done): ${stats(warm, 'boot')}`);
console.log(`  navigation start → document received:            ${stats(warm, 'received')}`);
console.log(`  first byte → boot done (the page's own work):     ${stats(warm, 'ownWork')}`);
console.log(`  navigation start → DOMContentLoaded end:          ${stats(warm, 'domReady')}`);
console.log(`  navigation start → load end:                      ${stats(warm, 'load')}`);
console.log(`fresh browser context each time, ${cold.length} navigations:`);
console.log(`  navigation start → sign-in view ready (boot done): ${stats(cold, 'boot')}`);
const warmMedian = median(warm.map((r) => r.boot));
console.log(`target ≤ ${TARGET_MS} ms (warm tab, median): ${warmMedian <= TARGET_MS ? 'met' : 'NOT met'}`);
const [load1] = (await import('node:os')).loadavg();
console.log(`machine load average while measuring: ${load1.toFixed(1)} (figures are only comparable on a quiet machine)`);
