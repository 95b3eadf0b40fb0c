// PRINT LABELS in Chromium against the real quenor-cloud: from a confirmed shipment's card on the
// HISTORY page (keyboard only: the dialog opens with the A4 sheet focused) and from the REVIEW
// card of a sample shipment (the 50 x 30 mm layout), the label PDF the cloud builds travels the
// delivery chain to the panel's link and downloads as a PDF; a refusal stays in the dialog.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import { launchBrowser, buildPageHtml, servePage, openSignedIn, followSaveLink, waitText, WAIT, DELIVERY_PANEL } from './harness.mjs';
import { CLOUD_BINARY, startCloud, seedShipmentBuyer, cloudHas } from './shipment-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const ORIGIN = 'Sri Lanka';
const LABELS_FUNCTION = 'quenor-vantle-labels-v431';

let cloud;
let browser;
let pageUrl;
let staffAuth;
let shipment;
let sample;
let missing = '';

/** A confirmed production shipment of two lines. */
async function confirmShipment() {
  let id = null;
  for (const [size, qty] of [['S', 2], ['M', 1]]) {
    await cloud.rpc(staffAuth, 'quenor_shipment_colour_save_v326', {
      p_origin_country: ORIGIN, p_style_code: 'H26002', p_colour: 'Navy', p_colour_slot: 7,
    });
    ({ shipment_id: id } = await cloud.rpc(staffAuth, 'quenor_shipment_draft_manual_v322', {
      p_shipment_id: id, p_origin_country: ORIGIN, p_style_code: 'H26002', p_colour: 'Navy', p_colour_slot: 7,
      p_size: size, p_qty: qty,
    }));
  }
  const { reference } = await cloud.rpc(staffAuth, 'quenor_shipment_dispatch_v314', { p_shipment_id: id });
  return { id, reference };
}

/** A confirmed sample shipment of one line. */
async function confirmSamples() {
  await cloud.rpc(staffAuth, 'quenor_sample_style_register_v347', {
    p_origin_country: ORIGIN, p_style_code: 'H26025M', p_style_name: null,
  });
  await cloud.rpc(staffAuth, 'quenor_shipment_colour_save_v326', {
    p_origin_country: ORIGIN, p_style_code: 'H26025M', p_colour: 'Black', p_colour_slot: 1,
  });
  const added = await cloud.rpc(staffAuth, 'quenor_sample_shipment_draft_add_v417', {
    p_sample_shipment_id: null, p_origin_country: ORIGIN, p_style_code: 'H26025M', p_colour_slot: 1,
    p_sample_stage: 'fit', p_size: 'M', p_qty: 2,
  });
  const { reference } = await cloud.rpc(staffAuth, 'quenor_sample_shipment_confirm_v347', {
    p_sample_shipment_id: added.sample_shipment_id, p_client_request_id: null,
  });
  return { id: added.sample_shipment_id, reference };
}

/** Records the bodies the page sends to the label function. */
function recordLabelRequests(page) {
  const bodies = [];
  page.on('request', (r) => {
    if (r.url().endsWith(`/functions/v1/${LABELS_FUNCTION}`) && r.method() === 'POST') bodies.push(r.postDataJSON());
  });
  return bodies;
}

/** The label file the delivery panel offers: its name and whether its bytes are a PDF. */
async function deliveredPdf(context, page) {
  await page.waitForSelector(`#${DELIVERY_PANEL} a`, WAIT);
  const file = await followSaveLink(context, page);
  return { name: file.name, pdf: file.bytes.subarray(0, 5).toString('latin1') === '%PDF-' };
}

describe('PRINT LABELS', { skip }, () => {
  before(async () => {
    cloud = await startCloud();
    ({ auth: staffAuth } = await seedShipmentBuyer(cloud, { sizes: [] }));
    for (const fn of [LABELS_FUNCTION, 'quenor-vantle-download-bridge-v367']) {
      if (!missing && !(await cloudHas(cloud, staffAuth, `/functions/v1/${fn}`))) missing = `the cloud under test has no ${fn} yet`;
    }
    if (missing) return;
    shipment = await confirmShipment();
    sample = await confirmSamples();
    browser = await launchBrowser();
    pageUrl = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }))).url;
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  test('from a HISTORY card, with the keyboard alone, the A4 sheet reaches the delivery panel', async (t) => {
    if (missing) return t.skip(missing);
    const { context, page, errors } = await openSignedIn(t, browser, pageUrl, staffAuth, { context: { acceptDownloads: true } });
    const bodies = recordLabelRequests(page);
    await page.click('[data-ship-tab="history"]');
    const button = page.locator(`#historyList [data-print-labels="${shipment.id}"]`);
    await button.waitFor(WAIT);
    await button.focus();
    await page.keyboard.press('Enter');

    await page.waitForSelector('#modal:not(.hidden)', WAIT);
    assert.equal(await page.textContent('#modalTitle'), 'Print Labels');
    assert.equal(await page.textContent('#modalSub'), `${shipment.reference} · choose the label layout`);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-label-layout')), 'a4',
      'the first layout has the focus');
    await page.keyboard.press('Enter');

    const date = await page.evaluate(() => quenorglobalExportDate());
    const file = await deliveredPdf(context, page);
    assert.deepEqual(file, { name: `Quenor-Global-Inventory-${date}-Labels-${shipment.reference}-A4.pdf`, pdf: true });
    assert.deepEqual(bodies, [{ shipment_id: shipment.id, layout: 'a4' }]);
    assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('hidden')), true);
    await waitText(page, 'shipStatus', `Downloaded ${file.name} · A4 sheets of 3 × 8 labels.`);
    assert.deepEqual(errors, []);
  });

  test('from the REVIEW card of a sample shipment, single 50 × 30 mm labels reach the delivery panel', async (t) => {
    if (missing) return t.skip(missing);
    const { context, page, errors } = await openSignedIn(t, browser, pageUrl, staffAuth, { context: { acceptDownloads: true } });
    const bodies = recordLabelRequests(page);
    await page.click('[data-ship-tab="history"]');
    await page.click(`#historyList [data-view-sample="${sample.id}"]`);
    await page.waitForSelector('#confirmedManifestCard:not(.hidden) #printConfirmedLabels', { ...WAIT, state: 'visible' });
    await page.click('#printConfirmedLabels');
    await page.click('[data-label-layout="50x30"]');

    const date = await page.evaluate(() => quenorglobalExportDate());
    const file = await deliveredPdf(context, page);
    assert.deepEqual(file, { name: `Quenor-Global-Inventory-${date}-Labels-${sample.reference}-50x30.pdf`, pdf: true });
    assert.deepEqual(bodies, [{ sample_shipment_id: sample.id, layout: '50x30' }]);
    await waitText(page, 'shipStatus', `Downloaded ${file.name} · single 50 × 30 mm labels.`);
    assert.deepEqual(errors, []);
  });

  test('a refusal stays in the dialog with its layouts ready for another try', async (t) => {
    if (missing) return t.skip(missing);
    const { page, errors } = await openSignedIn(t, browser, pageUrl, staffAuth);
    await page.evaluate(() => printShipmentLabels({ id: '00000000-0000-4000-8000-000000000000', sample: false, reference: 'SL-GONE' }, shipMsg));
    await page.click('[data-label-layout="a4"]');
    await waitText(page, 'labelsStatus', 'Shipment not found.');
    assert.equal(await page.getAttribute('#labelsStatus', 'class'), 'status bad');
    assert.equal(await page.getAttribute('#labelsStatus', 'role'), 'status');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-label-layout]')].map((b) => b.disabled)), [false, false]);
    assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('hidden')), false);
    assert.equal(await page.evaluate((id) => document.getElementById(id), DELIVERY_PANEL), null, 'nothing was delivered');
    assert.deepEqual(errors, []);
  });
});
