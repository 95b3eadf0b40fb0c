#!/usr/bin/env node
// Canada receiving in Chromium against the real quenor-cloud (loopback, temporary data): the
// receive round trip on a 1,000-line confirmed shipment, Enter in the RECEIVE page's scan field
// until the card's Received figure shows the piece (the scan, its answer and the line and totals
// redrawn in place). Next to it, measured in turn on the same page so both see the same machine
// load: the call alone (scanMovement, nothing drawn), and reading the whole 1,000-line detail again
// and redrawing the card, which is what a scan would cost if the page reloaded the detail after
// each one.
// Also the bytes each receive scan sends and receives (its one request, which asks for the lines
// changed since the card's last read, and its answer) next to the bytes of the whole detail.
// Prints p50/p95 figures and their ratio; never fails on a figure. Bounded: a fixed number of scans.
//
// Usage: node bench/inventory/receive_client.mjs [--scans N]
// Needs build/cloud/quenor-cloud (scripts/build) and Debian's Chromium. Target: p50 <= 25 ms.
import { launchBrowser, buildPageHtml, servePage, dismissLoader, AUTH_KEY } from '../../page/tests/e2e/harness.mjs';
import { startCloud, seedShipmentBuyer } from '../../page/tests/e2e/shipment-cloud.mjs';

const SIZES = ['XXS', 'XS', 'S', 'M', 'L', 'XL', 'XXL', 'XXXL', 'XXXXL', 'XXXXXL'];
const STYLES = 100;  // x 10 sizes = 1,000 lines
const INVENTORY = { email: 'receiving@bench.test', password: 'Bench-floor-2026!' };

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

/** A confirmed shipment of every size of `styles` (Black, 5 pieces each); gives its id and reference. */
async function confirmedShipment(cloud, auth, styles) {
  let draftId = null;
  for (const style of styles) {
    await cloud.rpc(auth, 'quenor_shipment_colour_save_v326', {
      p_origin_country: 'Sri Lanka', p_style_code: style, p_colour: 'Black', p_colour_slot: 1,
    });
    await Promise.all(SIZES.map(async (size) => {
      const added = await cloud.rpc(auth, 'quenor_shipment_draft_manual_v322', {
        p_shipment_id: draftId, p_origin_country: 'Sri Lanka', p_style_code: style, p_colour: 'Black',
        p_colour_slot: 1, p_size: size, p_qty: 5,
      });
      draftId = added.shipment_id;
    }));
  }
  const { reference } = await cloud.rpc(auth, 'quenor_shipment_dispatch_v314', { p_shipment_id: draftId });
  return { id: draftId, reference };
}

/** The inventory device on the RECEIVE page with the shipment's card drawn. */
async function openReceiving(browser, url, auth, reference) {
  const context = await browser.newContext();
  await context.addInitScript(([key, value]) => localStorage.setItem(key, value), [AUTH_KEY, JSON.stringify(auth)]);
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.boot === 'done' && invState.invShipments.length > 0, null, { timeout: 60_000 });
  await dismissLoader(page);
  await page.click('[data-inv-tab="receive"]');
  await page.click(`#iShipmentList .rowcard:has-text("${reference}") [data-view-ship]`);
  await page.waitForFunction((ref) => document.getElementById('iRef').textContent === ref && invState.invDetail, reference, { timeout: 60_000 });
  return page;
}

/** Scans each code and measures Enter → the Received figure showing the piece, in the page's clock. */
function scanTimes(page, codes) {
  return page.evaluate(async (list) => {
    const times = [];
    const got = document.getElementById('iGot');
    const status = document.getElementById('iScanStatus');
    const field = document.getElementById('iScan');
    for (const code of list) {
      const want = fmt(invRows().reduce((n, r) => n + (Number(r.received) || 0), 0) + 1);
      const shown = new Promise((resolve, reject) => {
        const observer = new MutationObserver(() => {
          if (got.textContent === want) { observer.disconnect(); resolve(); }
          else if (status.className === 'status bad') { observer.disconnect(); reject(new Error(status.textContent)); }
        });
        observer.observe(document.getElementById('iReceiveCard'), { childList: true, characterData: true, subtree: true, attributes: true });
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

/** The call alone: one receive movement through scanMovement, nothing drawn, in the page's clock. */
function callOnce(page, code, reference) {
  return page.evaluate(async ([c, ref]) => {
    const start = performance.now();
    await scanMovement(c, 'receive_shipment', ref);
    return performance.now() - start;
  }, [code, reference]);
}

/** One reload of the whole detail and a redraw of the card, laid out. */
function reloadOnce(page) {
  return page.evaluate(async () => {
    const start = performance.now();
    await reloadInvDetail();
    void document.getElementById('iDetail').offsetHeight;
    return performance.now() - start;
  });
}

const scans = option('--scans', 100);
const cloud = await startCloud();
let browser;
try {
  const styles = Array.from({ length: STYLES }, (_, i) => `RC${String(i + 1).padStart(3, '0')}`);
  const { auth } = await seedShipmentBuyer(cloud, { sizes: [], extraStyles: styles });
  cloud.cli(['user', 'add', '--email', INVENTORY.email, '--role', 'inventory_manager', '--buyer', 'NORD', '--data', cloud.data],
    INVENTORY.password + '\n');
  const shipment = await confirmedShipment(cloud, auth, styles);
  const detail = await cloud.rpc(auth, 'quenor_shipment_detail_v314', { p_shipment_id: shipment.id });
  console.log(`confirmed shipment ${shipment.reference} of ${detail.rows.length} lines`);
  const url = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }))).url;
  browser = await launchBrowser();
  const page = await openReceiving(browser, url, await cloud.signIn(INVENTORY.email, INVENTORY.password), shipment.reference);
  const codes = detail.rows.map((r) => r.barcode);
  const scanBytes = { sent: [], received: [] };
  page.on('requestfinished', async (request) => {
    const body = request.postData() || '';
    if (!request.url().endsWith('/quenor_scanner_scan_batch') || !body.includes('receiving_read_at')) return;
    const answer = await (await request.response())?.body().catch(() => null);
    scanBytes.sent.push(Buffer.byteLength(body));
    if (answer) scanBytes.received.push(answer.length);
  });
  await scanTimes(page, codes.slice(0, 5));  // the scanner session and a warm connection
  const rounds = [];
  const calls = [];
  const reloads = [];
  for (let i = 0; i < scans; i++) {
    rounds.push(...await scanTimes(page, [codes[(i * 37) % codes.length]]));
    calls.push(await callOnce(page, codes[(i * 53) % codes.length], shipment.reference));
    reloads.push(await reloadOnce(page));  // also brings the card up to the call's piece
  }
  figures(`receive round trip (Enter → line and totals updated), ${detail.rows.length}-line shipment`, rounds);
  figures('the call alone (scanMovement, nothing drawn), measured in turn', calls);
  figures(`whole detail reloaded and card redrawn, ${detail.rows.length} lines`, reloads);
  // The service's own time per scan batch, from its log (the last requests it kept).
  const served = cloud.log().split('\n')
    .filter((l) => l.startsWith('{') && l.includes('"fn":"quenor_scanner_scan_batch"') && l.includes('"method":"POST"'))
    .map((l) => { try { return JSON.parse(l).ms; } catch (e) { return undefined; } })  // the oldest line kept may be cut
    .filter((ms) => typeof ms === 'number');
  if (served.length) figures('  of which the service (its log, last scan batches)', served);
  const bytes = (label, values) => console.log(`${label}: n=${values.length} p50=${percentile(values, 50)} B ` +
    `p95=${percentile(values, 95)} B max=${Math.max(...values)} B`);
  bytes('bytes sent per receive scan (body)', scanBytes.sent);
  bytes('bytes received per receive scan (answer body, with the lines changed since the last read)', scanBytes.received);
  console.log(`bytes of the whole ${detail.rows.length}-line detail (what a reload per scan receives): ${JSON.stringify(detail).length} B`);
  console.log(`machine load: ${(await import('node:os')).loadavg()[0].toFixed(1)} (1-minute average)`);
  console.log(`round trip / reload (p50): ${(percentile(rounds, 50) / percentile(reloads, 50)).toFixed(2)} (target p50 <= 25 ms)`);
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  await browser?.close();
  await cloud.stop();
  process.exit();
}
