#!/usr/bin/env node
// Manifest files of a 2,000-line shipment in Chromium against the real quenor-cloud:
//   1. build time of each CSV in the page (makeManifestCsv, makeShopifyCsv and the two sample
//      builders on a 2,000-line sample shipment), and the file's size;
//   2. end to end, from the click on the confirmed card's button to the delivery panel showing
//      its save link: each CSV (built, uploaded to the download hand-off, link shown) and the
//      Excel workbook (built by the cloud from the live shipment, fetched, uploaded, link shown).
// The 2,000 lines are a real confirmed shipment in the cloud (200 styles x 10 sizes).
// Prints p50/p95 figures; never fails on a figure. Target: every export under 300 ms end to end.
//
// Usage: node bench/exports/page_files.mjs [--builds N] [--exports N]
// Needs build/cloud/quenor-cloud (scripts/build) with the export functions, and Debian's Chromium.
import { launchBrowser, buildPageHtml, servePage, dismissLoader, AUTH_KEY } from '../../page/tests/e2e/harness.mjs';
import { startCloud, seedShipmentBuyer } from '../../page/tests/e2e/shipment-cloud.mjs';

const SIZES = ['XXS', 'XS', 'S', 'M', 'L', 'XL', 'XXL', 'XXXL', 'XXXXL', 'XXXXXL'];
const STYLES = Array.from({ length: 200 }, (_, i) => `BX${String(i).padStart(4, '0')}`);
const ORIGIN = 'Sri Lanka';

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function figures(label, values, extra = '') {
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`${label}: n=${values.length} p50=${ms(percentile(values, 50))} p95=${ms(percentile(values, 95))} ` +
    `max=${ms(Math.max(...values))}${extra}`);
}

/** A confirmed 2,000-line shipment: every size of every style, one colour each. */
async function confirmedShipment(cloud, auth) {
  let draftId = null;
  for (const style of STYLES) {
    await cloud.rpc(auth, 'quenor_shipment_colour_save_v326', {
      p_origin_country: ORIGIN, p_style_code: style, p_colour: 'Black, Washed', p_colour_slot: 1,
    });
    await Promise.all(SIZES.map(async (size, i) => {
      const added = await cloud.rpc(auth, 'quenor_shipment_draft_manual_v322', {
        p_shipment_id: draftId, p_origin_country: ORIGIN, p_style_code: style, p_colour: 'Black, Washed',
        p_colour_slot: 1, p_size: size, p_qty: 1 + i,
      });
      draftId = added.shipment_id;
    }));
  }
  await cloud.rpc(auth, 'quenor_shipment_dispatch_v314', { p_shipment_id: draftId });
  return draftId;
}

/** Opens the workspace signed in as the seeded staff, waits until it has loaded. */
async function openWorkspace(browser, url, auth) {
  const context = await browser.newContext({ acceptDownloads: true });
  await context.addInitScript(([key, value]) => localStorage.setItem(key, value), [AUTH_KEY, JSON.stringify(auth)]);
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.boot === 'done' &&
    /^LIVE SYNC/.test(document.getElementById('workspaceSub').textContent), null, { timeout: 60_000 });
  await dismissLoader(page);
  return page;
}

/** Build times of one builder in the page, with the file's size in bytes. */
function buildTimes(page, builder, detailExpression, runs) {
  return page.evaluate(([name, expression, n]) => {
    const detail = (0, eval)(expression);
    const times = [];
    let size = 0;
    for (let i = 0; i < n; i++) {
      const start = performance.now();
      const text = window[name](detail);
      times.push(performance.now() - start);
      size = new Blob([text]).size;
    }
    return { times, size };
  }, [builder, detailExpression, runs]);
}

/** Time from a click on a card button to the panel showing its save link. */
function clickToPanel(page, buttonId) {
  return page.evaluate(async (id) => {
    document.getElementById('vantleExportReadyV370')?.remove();
    const start = performance.now();
    document.getElementById(id).click();
    for (;;) {
      if (document.querySelector('#vantleExportReadyV370 a')) return performance.now() - start;
      await new Promise((r) => setTimeout(r, 0));
    }
  }, buttonId);
}

async function main() {
  const builds = option('--builds', 15);
  const exportsRuns = option('--exports', 8);
  const cloud = await startCloud();
  let browser;
  try {
    const { auth } = await seedShipmentBuyer(cloud, { sizes: [], extraStyles: STYLES });
    const fillStart = Date.now();
    const shipmentId = await confirmedShipment(cloud, auth);
    console.log(`(2,000-line shipment made in the cloud in ${((Date.now() - fillStart) / 1000).toFixed(1)} s)`);
    browser = await launchBrowser();
    const url = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }))).url;
    const page = await openWorkspace(browser, url, auth);
    await page.evaluate(async (id) => {
      shipState.confirmedViewKind = 'production';
      shipState.confirmedShipmentId = id;
      shipState.confirmedDetail = await rpc('quenor_shipment_detail_v314', { p_shipment_id: id });
      // The sample builders on a sample shipment of the same 2,000 lines.
      const stages = ['development', 'fit', 'pre_production'];
      window.__benchSample = {
        reference: 'SMP-SL-2026-0001', origin: 'Sri Lanka', status: 'dispatched',
        rows: shipState.confirmedDetail.rows.map((r, i) => ({
          style_code: r.style_code, colour: r.colour, colour_slot: 1, sample_stage: stages[i % 3],
          sample_label: 'Stage ' + (i % 3), sample_stage_code: 'S' + (i % 3), size: r.size, barcode: r.barcode, quantity: 1,
        })),
      };
    }, shipmentId);
    const lines = await page.evaluate(() => shipState.confirmedDetail.rows.length);
    console.log(`manifest lines: ${lines}`);

    console.log('\nCSV build time in the page:');
    const production = '({ ...shipState.confirmedDetail, id: shipState.confirmedShipmentId })';
    for (const [builder, detail] of [['makeManifestCsv', production], ['makeShopifyCsv', production],
      ['makeSampleManifestCsvV352', 'window.__benchSample'], ['makeSampleShopifyCsvV352', 'window.__benchSample']]) {
      const { times, size } = await buildTimes(page, builder, detail, builds);
      figures(`  ${builder}`, times, ` size=${(size / 1024).toFixed(0)} KiB`);
    }

    // Each request's time, by server function, to split the end-to-end figures.
    await page.evaluate(() => {
      const send = window.fetch;
      window.__requestTimes = [];
      window.fetch = async (url, options) => {
        const start = performance.now();
        const response = await send(url, options);
        await response.clone().arrayBuffer();
        window.__requestTimes.push([String(url).replace(/^.*\/functions\/v1\//, ''), performance.now() - start]);
        return response;
      };
    });
    console.log('\nEnd to end, click to the delivery panel\'s link (hand-off through the cloud):');
    for (const [button, label] of [['exportConfirmedManifestCsv', 'MANIFEST CSV'], ['exportConfirmedShopify', 'SHOPIFY CSV'],
      ['exportConfirmedXlsx', 'EXCEL .XLSX']]) {
      const times = [];
      for (let i = 0; i < exportsRuns; i++) times.push(await clickToPanel(page, button));
      figures(`  ${label}`, times);
      const requests = await page.evaluate(() => window.__requestTimes.splice(0));
      for (const fn of [...new Set(requests.map(([name]) => name))].filter((n) => !n.includes('/rest/'))) {
        figures(`    of which ${fn}`, requests.filter(([name]) => name === fn).map(([, ms]) => ms));
      }
    }
  } finally {
    await browser?.close();
    await cloud.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
