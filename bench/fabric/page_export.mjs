#!/usr/bin/env node
// The fabric workspace in Chromium against the real quenor-cloud with a store of 5,000 rolls:
//   1. a ledger page: from SEARCH to the 40 cards and the pager drawn;
//   2. the fabric CSV built in the page from all rolls (fabricCsvText), and its size;
//   3. EXPORT CSV end to end: from the click to "CSV ready" (ten reads of 500 rolls and the file
//      built), and on to the delivery panel showing its save link (uploaded to the hand-off).
// Prints p50/p95 figures; never fails on a figure.
//
// Usage: node bench/fabric/page_export.mjs [--rolls N] [--runs N]
// Needs build/cloud/quenor-cloud (scripts/build) with the fabric functions, and Debian's Chromium.
import { launchBrowser, buildPageHtml, servePage, dismissLoader } from '../../page/tests/e2e/harness.mjs';
import { startCloud } from '../../page/tests/e2e/shipment-cloud.mjs';

const EMAIL = 'fabric-bench@quenor.test';
const PASSWORD = 'Fabric-bench-2026!';
const MAX_LOT = 999;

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

/** A fabric session for the bench account, as the page gets one (one-click, then verify). */
async function fabricSession(cloud) {
  const main = await cloud.signIn(EMAIL, PASSWORD);
  const handoff = await fetch(`${cloud.url}/functions/v1/quenor-vantle-staff-one-click`, {
    method: 'POST',
    headers: { apikey: cloud.key, Authorization: `Bearer ${main.access_token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ workspace: 'inventory_manager' }),
  });
  const { token_hash: tokenHash } = await handoff.json();
  const verified = await fetch(`${cloud.url}/auth/v1/verify`, {
    method: 'POST',
    headers: { apikey: cloud.key, 'Content-Type': 'application/json' },
    body: JSON.stringify({ type: 'email', token_hash: tokenHash }),
  });
  return verified.json();
}

/** Lots of at most 999 rolls until the store holds `rolls`. */
async function seedRolls(cloud, rolls) {
  const fabric = await fabricSession(cloud);
  for (let left = rolls, n = 1; left > 0; left -= MAX_LOT, n++) {
    await cloud.rpc(fabric, 'quenor_fabric_create_lot_v353', {
      p_fabric_name: `Bench Twill ${n}`, p_origin_country: 'Sri Lanka', p_colour: 'Navy, "Deep"',
      p_roll_quantities: Array.from({ length: Math.min(MAX_LOT, left) }, (_, i) => 40 + (i % 23) * 0.25),
      p_stock_unit: 'm', p_rack: 'A-03', p_bin: 'B12',
    });
  }
}

async function main() {
  const rolls = option('--rolls', 5000);
  const runs = option('--runs', 10);
  const cloud = await startCloud();
  const browser = await launchBrowser(null);
  try {
    const d = ['--data', cloud.data];
    cloud.cli(['location', 'add', '--name', 'Bench Fabric Store', '--type', 'fabric_store', '--default', ...d]);
    cloud.cli(['buyer', 'add', '--code', 'NW', '--name', 'Northwind', ...d]);
    cloud.cli(['user', 'add', '--email', EMAIL, '--role', 'inventory_manager', '--buyer', 'NW', ...d], PASSWORD + '\n');
    await seedRolls(cloud, rolls);
    const server = await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }));
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForFunction(() => document.body.dataset.boot === 'done');
    await dismissLoader(page);
    await page.fill('#ownerEmail', EMAIL);
    await page.fill('#ownerPassword', PASSWORD);
    await page.click('#ownerLogin');
    await page.waitForSelector('#fabricLoginBtn:not(.hidden)');
    await page.click('#fabricLoginBtn');
    await page.waitForFunction(() => document.getElementById('fPage').textContent !== '—' && !fabricState.ledgerBusy);
    console.log(`store: ${await page.textContent('#fLedgerCount')}`);

    const ledger = [];
    for (let i = 0; i < runs; i++) {
      ledger.push(await page.evaluate(async () => {
        const start = performance.now();
        await fabricLedger(true);
        return performance.now() - start;
      }));
    }
    figures('ledger page of 40 (read and drawn)', ledger);

    const built = await page.evaluate(async (n) => {
      const all = await fabricAllRolls();
      const times = [];
      let size = 0;
      for (let i = 0; i < n; i++) {
        const start = performance.now();
        size = new Blob([fabricCsvText(all)]).size;
        times.push(performance.now() - start);
      }
      return { times, size, count: all.length };
    }, runs);
    figures(`fabric CSV built from ${built.count} rolls`, built.times, ` size=${(built.size / 1024).toFixed(0)} KiB`);

    const ready = [];
    const delivered = [];
    for (let i = 0; i < runs; i++) {
      await page.evaluate(() => document.getElementById('vantleExportReadyV370')?.remove());
      const start = Date.now();
      await page.click('#fExport');
      await page.waitForFunction(() => /^CSV ready · /.test(document.getElementById('fMsg').textContent));
      ready.push(Date.now() - start);
      await page.waitForSelector('#vantleExportReadyV370 a');
      delivered.push(Date.now() - start);
      await page.evaluate(() => { document.getElementById('fMsg').textContent = ''; });
    }
    figures('EXPORT CSV click to "CSV ready"', ready);
    figures('EXPORT CSV click to the save link shown', delivered);
    await context.close();
    await server.close();
  } finally {
    await browser.close();
    await cloud.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
