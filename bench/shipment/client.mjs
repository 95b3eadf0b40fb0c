#!/usr/bin/env node
// Shipment workspace in Chromium against the real quenor-cloud (loopback, temporary data):
//   1. scan round trip on a 300-line draft: Enter in the scan field until
//      "LIVE SCAN +1 · synced with PC" is shown (the add, the draft's reload and its render);
//   2. render time of a 1,000-line draft table (markup built, inserted and laid out), next to a
//      bare table of the same rows in a blank page measured in turn, since the machine is shared.
// Prints p50/p95 figures; never fails on a figure. Bounded: a fixed number of scans and renders.
//
// Usage: node bench/shipment/client.mjs [--scans N] [--renders N]
// Needs build/cloud/quenor-cloud (scripts/build) and Debian's Chromium.
import { launchBrowser, buildPageHtml, servePage, dismissLoader, AUTH_KEY } from '../../page/tests/e2e/harness.mjs';
import { startCloud, seedShipmentBuyer } from '../../page/tests/e2e/shipment-cloud.mjs';

const SIZES = ['XXS', 'XS', 'S', 'M', 'L', 'XL', 'XXL', 'XXXL', 'XXXXL', 'XXXXXL'];

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function figures(label, values) {
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`${label}: n=${values.length} p50=${ms(percentile(values, 50))} p95=${ms(percentile(values, 95))} ` +
    `min=${ms(Math.min(...values))} max=${ms(Math.max(...values))}`);
}

/** Adds one piece of every size of `styles` (one colour each) to the origin's open draft. */
async function fillDraft(cloud, auth, styles) {
  let draftId = null;
  for (const style of styles) {
    await cloud.rpc(auth, 'quenor_shipment_colour_save_v326', {
      p_origin_country: 'Sri Lanka', p_style_code: style, p_colour: 'Black', p_colour_slot: 1,
    });
    await Promise.all(SIZES.map(async (size) => {
      const added = await cloud.rpc(auth, 'quenor_shipment_draft_manual_v322', {
        p_shipment_id: draftId, p_origin_country: 'Sri Lanka', p_style_code: style, p_colour: 'Black',
        p_colour_slot: 1, p_size: size, p_qty: 1,
      });
      draftId = added.shipment_id;
    }));
  }
  return draftId;
}

/** Opens the workspace signed in as the seeded staff and waits until its draft is loaded. */
async function openWorkspace(browser, url, auth, lines) {
  const context = await browser.newContext();
  await context.addInitScript(([key, value]) => localStorage.setItem(key, value), [AUTH_KEY, JSON.stringify(auth)]);
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction((n) => document.body.dataset.boot === 'done' && shipState.shipmentRows.length === n, lines, { timeout: 60_000 });
  await dismissLoader(page);
  return page;
}

/** Scans each code in the page and measures Enter → the success line, in the page's own clock. */
function scanTimes(page, codes) {
  return page.evaluate(async (list) => {
    const times = [];
    const status = document.getElementById('scanStatus');
    const field = document.getElementById('scanInput');
    for (const code of list) {
      status.textContent = '';
      const shown = new Promise((resolve, reject) => {
        const observer = new MutationObserver(() => {
          if (status.textContent === 'LIVE SCAN +1 · synced with PC') { observer.disconnect(); resolve(); }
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
  }, codes);
}

/** Renders the unfolded draft table once; the time includes the layout it causes. */
function renderOnce(page) {
  return page.evaluate(() => {
    openShipPage('manifest');
    shipState.draftManifestExpanded = true;
    const start = performance.now();
    renderShipmentManifest();
    void document.getElementById('manifestTable').offsetHeight;
    return performance.now() - start;
  });
}

/**
 * The same number of rows as a bare table in a blank page (same cells, a number field and a
 * button per row, no style sheets): what this browser on this machine needs for any such table.
 */
function bareTableOnce(page, lines) {
  return page.evaluate((n) => {
    let html = '<table>';
    for (let i = 0; i < n; i++) {
      html += `<tr><td><b>BN${i % 100}</b></td><td>Black</td><td><b>M</b></td><td>${2100000000000 + i}</td>` +
        `<td><input type="number" min="1" value="${1 + (i % 7)}"></td><td><b>${4 + (i % 7)}</b></td><td><button>SAVE</button></td></tr>`;
    }
    const start = performance.now();
    document.body.innerHTML = html + '</table>';
    void document.body.offsetHeight;
    return performance.now() - start;
  }, lines);
}

/** Renders `count` times, each followed by the bare table, so both see the same machine load. */
async function renderTimes(page, bare, lines, count) {
  const draft = [];
  const baseline = [];
  for (let i = 0; i < count; i++) {
    draft.push(await renderOnce(page));
    baseline.push(await bareTableOnce(bare, lines));
  }
  return { draft, baseline };
}

const scans = option('--scans', 100);
const renders = option('--renders', 30);
const cloud = await startCloud();
let browser;
try {
  const styles = Array.from({ length: 100 }, (_, i) => `BN${String(i + 1).padStart(3, '0')}`);
  const { auth } = await seedShipmentBuyer(cloud, { extraStyles: styles });
  const url = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }))).url;
  browser = await launchBrowser();

  const draftId = await fillDraft(cloud, auth, styles.slice(0, 30));
  const draft = await cloud.rpc(auth, 'quenor_shipment_detail_v314', { p_shipment_id: draftId });
  console.log(`draft of ${draft.rows.length} lines`);
  const page = await openWorkspace(browser, url, auth, draft.rows.length);
  const codes = draft.rows.map((r) => r.barcode);
  await scanTimes(page, codes.slice(0, 5));
  figures('scan round trip, 300-line draft', await scanTimes(page, Array.from({ length: scans }, (_, i) => codes[i % codes.length])));

  await fillDraft(cloud, auth, styles.slice(30));
  const big = await cloud.rpc(auth, 'quenor_shipment_detail_v314', { p_shipment_id: draftId });
  const bigPage = await openWorkspace(browser, url, auth, big.rows.length);
  const bare = await browser.newPage();
  const { draft: rendered, baseline } = await renderTimes(bigPage, bare, big.rows.length, renders);
  figures(`draft table render, ${big.rows.length} lines`, rendered);
  figures(`bare ${big.rows.length}-row table, same cells, no styles`, baseline);
  console.log(`draft table / bare table (p50): ${(percentile(rendered, 50) / percentile(baseline, 50)).toFixed(2)}`);
} finally {
  await browser?.close();
  await cloud.stop();
  process.exit(0);
}
