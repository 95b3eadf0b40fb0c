#!/usr/bin/env node
// Scanning speed of the shipment workspace in Chromium against the real quenor-cloud (loopback,
// temporary data; the page is served from another origin, as a deployment with its own domain):
// on open drafts of 10, 1,000 and 5,000 lines, with the network emulated at a 150 ms round trip
// (DevTools' Network.emulateNetworkConditions) and without emulation:
//   - Enter in the scan field → "LIVE SCAN +1 · synced with PC" shown, p50/p95 (page clock);
//   - requests and bytes per scan (request bodies sent, encoded responses received);
//   - page work per scan: the main thread's task time (Performance.getMetrics TaskDuration);
// and the first screen of the unfolded 1,000-line draft table (the synchronous part of drawing
// it, layout included), with the time until every row is in the table.
// Prints figures; never fails on a figure. Bounded: a fixed number of scans per case.
//
// Usage: node bench/shipment/scan_speed.mjs [--scans N] [--page-dir DIR]
//   --page-dir builds the page from another checkout's page/ folder (to compare two versions);
//   QUENOR_CLOUD_BINARY names another cloud binary. Needs build/cloud/quenor-cloud and Chromium.
import { launchBrowser, buildPageHtml, servePage, dismissLoader, AUTH_KEY, PAGE_DIR } from '../../page/tests/e2e/harness.mjs';
import { startCloud, seedShipmentBuyer } from '../../page/tests/e2e/shipment-cloud.mjs';

const SIZES = ['XXS', 'XS', 'S', 'M', 'L', 'XL', 'XXL', 'XXXL', 'XXXXL', 'XXXXXL'];
const SUCCESS = 'LIVE SCAN +1 · synced with PC';
const ROUND_TRIP_MS = 150;

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const ms = (v) => `${v.toFixed(1)} ms`;

/** Adds one piece of every size of each style (colour slot 1) to the open draft, a few at a time. */
async function fillDraft(cloud, auth, styles, draftId) {
  let id = draftId;
  for (const style of styles) {
    await cloud.rpc(auth, 'quenor_shipment_colour_save_v326', {
      p_origin_country: 'Sri Lanka', p_style_code: style, p_colour: 'Black', p_colour_slot: 1,
    });
  }
  const jobs = styles.flatMap((style) => SIZES.map((size) => ({ style, size })));
  for (let i = 0; i < jobs.length; i += 20) {
    await Promise.all(jobs.slice(i, i + 20).map(async ({ style, size }) => {
      const added = await cloud.rpc(auth, 'quenor_shipment_draft_manual_v322', {
        p_shipment_id: id, p_origin_country: 'Sri Lanka', p_style_code: style, p_colour: 'Black',
        p_colour_slot: 1, p_size: size, p_qty: 1,
      });
      id = added.shipment_id;
    }));
  }
  return id;
}

/** Opens the workspace signed in, and waits until it shows the draft's `lines` lines. */
async function openWorkspace(browser, url, auth, lines) {
  const context = await browser.newContext();
  await context.addInitScript(([key, value]) => localStorage.setItem(key, value), [AUTH_KEY, JSON.stringify(auth)]);
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction((n) => document.body.dataset.boot === 'done' && shipState.shipmentRows.length === n,
    lines, { timeout: 120_000 });
  await dismissLoader(page);
  await page.evaluate(() => openShipPage('scan'));
  return { context, page };
}

/** Counts the requests the page sends and the bytes that go each way, through DevTools. */
async function watchNetwork(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Performance.enable');
  const counts = { requests: 0, preflights: 0, sent: 0, received: 0 };
  cdp.on('Network.requestWillBeSent', (e) => {
    if (e.type === 'Preflight' || e.request.method === 'OPTIONS') counts.preflights += 1;
    else counts.requests += 1;
    counts.sent += (e.request.postData || '').length;
  });
  cdp.on('Network.loadingFinished', (e) => { counts.received += e.encodedDataLength; });
  const taskSeconds = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'TaskDuration').value;
  };
  const emulate = (latency) => cdp.send('Network.emulateNetworkConditions', {
    offline: false, latency, downloadThroughput: -1, uploadThroughput: -1,
  });
  return { counts, taskSeconds, emulate };
}

/** Scans each code in the page and measures Enter → the success line, in the page's own clock. */
function scanTimes(page, codes) {
  return page.evaluate(async ([list, success]) => {
    const times = [];
    const status = document.getElementById('scanStatus');
    const field = document.getElementById('scanInput');
    for (const code of list) {
      status.textContent = '';
      const shown = new Promise((resolve, reject) => {
        const observer = new MutationObserver(() => {
          if (status.textContent === success) { observer.disconnect(); resolve(); }
          else if (status.className === 'status bad') { observer.disconnect(); reject(new Error(status.textContent)); }
        });
        observer.observe(status, { childList: true, characterData: true, subtree: true, attributes: true });
      });
      const start = performance.now();
      field.value = code;
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      await shown;
      times.push(performance.now() - start);
    }
    return times;
  }, [codes, SUCCESS]);
}

/** One measured series of scans: times, requests, bytes and page work per scan. */
async function measureScans(page, net, codes) {
  await scanTimes(page, codes.slice(0, 3));
  const before = { ...net.counts };
  const taskBefore = await net.taskSeconds();
  const times = await scanTimes(page, codes);
  const taskAfter = await net.taskSeconds();
  const n = codes.length;
  return {
    times,
    requests: (net.counts.requests - before.requests) / n,
    preflights: (net.counts.preflights - before.preflights) / n,
    sent: (net.counts.sent - before.sent) / n,
    received: (net.counts.received - before.received) / n,
    work: ((taskAfter - taskBefore) * 1000) / n,
  };
}

function report(label, r) {
  console.log(`${label}: p50=${ms(percentile(r.times, 50))} p95=${ms(percentile(r.times, 95))}` +
    ` · ${r.requests.toFixed(2)} requests (+${r.preflights.toFixed(2)} preflights)` +
    ` · ${Math.round(r.sent)} B sent, ${Math.round(r.received)} B received` +
    ` · page work ${ms(r.work)} per scan`);
}

/** The first screen of the unfolded draft table, and the time until every row is drawn. */
function tableDrawing(page, lines) {
  return page.evaluate(async (n) => {
    openShipPage('manifest');
    shipState.draftManifestExpanded = false;
    renderShipmentManifest();
    const table = document.getElementById('manifestTable');
    const start = performance.now();
    toggleDraftManifest();
    void table.offsetHeight;
    const firstScreen = performance.now() - start;
    const rows = () => table.querySelectorAll('tbody tr').length;
    while (rows() < n) await new Promise((r) => requestAnimationFrame(r));
    const all = performance.now() - start;
    openShipPage('scan');
    return { firstScreen, all };
  }, lines);
}

const scans = Number(option('--scans', 40));
const pageDir = option('--page-dir', PAGE_DIR);
const cloud = await startCloud();
let browser;
try {
  const styles = Array.from({ length: 500 }, (_, i) => `BN${String(i + 1).padStart(3, '0')}`);
  const { auth } = await seedShipmentBuyer(cloud, { extraStyles: styles });
  const url = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }, pageDir))).url;
  browser = await launchBrowser();
  console.log(`page from ${pageDir}; ${scans} scans per case; emulated round trip ${ROUND_TRIP_MS} ms`);

  let draftId = null;
  let done = 0;
  for (const lines of [10, 1000, 5000]) {
    draftId = await fillDraft(cloud, auth, styles.slice(done / SIZES.length, lines / SIZES.length), draftId);
    done = lines;
    const draft = await cloud.rpc(auth, 'quenor_shipment_detail_v314', { p_shipment_id: draftId });
    const codes = draft.rows.map((r) => r.barcode);
    const list = Array.from({ length: scans }, (_, i) => codes[(i * 7919) % codes.length]);
    const { context, page } = await openWorkspace(browser, url, auth, draft.rows.length);
    const net = await watchNetwork(page);
    report(`${lines}-line draft, no emulation`, await measureScans(page, net, list));
    await net.emulate(ROUND_TRIP_MS);
    const emulated = await measureScans(page, net, list.slice(0, Math.max(10, Math.floor(scans / 2))));
    report(`${lines}-line draft, ${ROUND_TRIP_MS} ms round trip`, emulated);
    console.log(`  p50 in round trips: ${(percentile(emulated.times, 50) / ROUND_TRIP_MS).toFixed(2)}`);
    await net.emulate(0);
    if (lines === 1000) {
      const drawn = [];
      for (let i = 0; i < 10; i++) drawn.push(await tableDrawing(page, draft.rows.length));
      console.log(`1,000-line draft table: first screen p50=${ms(percentile(drawn.map((d) => d.firstScreen), 50))}` +
        ` · every row drawn p50=${ms(percentile(drawn.map((d) => d.all), 50))}`);
    }
    await context.close();
  }
} finally {
  await browser?.close();
  await cloud.stop();
  process.exit(0);
}
