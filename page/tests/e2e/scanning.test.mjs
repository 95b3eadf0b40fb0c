// Scanning at full speed, in Chromium against the real quenor-cloud: every scan and add is one
// request whose answer draws the draft (other devices' pieces included); a gap the answer cannot
// bridge falls back to reading the draft, and draws the same table; scanner bursts reach the scan
// field wherever the focus is and replace a refused code, while slow typing is left alone; a long
// draft table drawn in chunks and updated line by line reads exactly as one drawn in full; an
// exponent-form quantity is refused by its field.
// Key timing is exact: keys are sent through the DevTools protocol with their own time stamps.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launchBrowser, buildPageHtml, servePage, dismissLoader, AUTH_KEY } from './harness.mjs';
import { startCloud, seedShipmentBuyer, registerSkus } from './shipment-cloud.mjs';

const WAIT = { timeout: 30_000 };
const SUCCESS = 'LIVE SCAN +1 · synced with PC';
const SIZES = ['XXS', 'XS', 'S', 'M', 'L', 'XL', 'XXL', 'XXXL', 'XXXXL', 'XXXXXL'];
/** Gaps between keys: a scanner's, and a person's. */
const SCANNER_MS = 8;
const PERSON_MS = 140;

let cloud;
let browser;
let pageUrl;
let auth;
let codes;

/**
 * A signed-in device on the shipment workspace, recording the backend calls it sends.
 * @returns {Promise<{page: import('playwright-core').Page, calls: {method: string, name: string, args: any}[], keys: Function}>}
 */
async function openDevice(t, url = pageUrl) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  t.after(() => context.close());
  await context.addInitScript(([key, value]) => localStorage.setItem(key, value), [AUTH_KEY, JSON.stringify(auth)]);
  const page = await context.newPage();
  const calls = [];
  page.on('request', (r) => {
    const m = r.url().match(/\/(rest\/v1\/rpc|functions\/v1|auth\/v1)\/([\w-]+)/);
    if (m) calls.push({ method: r.method(), name: m[2], args: r.method() === 'POST' ? r.postDataJSON() : null });
  });
  page.on('dialog', (d) => d.dismiss());
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.boot === 'done' && shipState.country !== '', null, WAIT);
  await dismissLoader(page);
  const cdp = await context.newCDPSession(page);
  let clock = Date.now() / 1000;
  /** Types `text` (then Enter) as trusted key events `gap` ms apart, wherever the focus is. */
  const keys = async (text, gap, enter = true) => {
    clock = Math.max(clock + 1, Date.now() / 1000);
    const all = [...text].map((ch) => ({ key: ch, code: `Digit${ch}`, text: ch, windowsVirtualKeyCode: ch.charCodeAt(0) }));
    if (enter) all.push({ key: 'Enter', code: 'Enter', text: '\r', windowsVirtualKeyCode: 13 });
    for (const k of all) {
      clock += gap / 1000;
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', timestamp: clock, ...k });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', timestamp: clock + 0.001, key: k.key, code: k.code, windowsVirtualKeyCode: k.windowsVirtualKeyCode });
    }
  };
  return { page, calls, keys };
}

/**
 * A pass-through to the cloud that records every request reaching it, preflights included
 * (the browser does not report its preflights to the page). Closed after `t`.
 */
async function countingProxy(t) {
  const target = new URL(cloud.url);
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(`${req.method} ${req.url.split('?')[0]}`);
    const forward = http.request({ host: target.hostname, port: target.port, path: req.url, method: req.method, headers: req.headers },
      (answer) => { res.writeHead(answer.statusCode, answer.headers); answer.pipe(res); });
    req.pipe(forward);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => { server.closeAllConnections(); server.close(); });
  return { url: `http://127.0.0.1:${server.address().port}`, seen };
}

/** The backend calls a device sent since `from` (preflights aside), by name. */
function sentSince(device, from) {
  return device.calls.slice(from).filter((c) => c.method !== 'OPTIONS').map((c) => c.name);
}

/** Waits until the scan status shows `text`; fails with what it shows instead. */
async function waitScanStatus(page, text) {
  try {
    await page.waitForFunction((want) => document.getElementById('scanStatus').textContent === want, text, WAIT);
  } catch (e) {
    assert.fail(`scan status shows ${JSON.stringify(await page.textContent('#scanStatus'))}, expected ${text}`);
  }
}

/** The draft table as its rows' cell texts and quantity fields, once every row is drawn. */
async function drawnTable(page) {
  await page.waitForFunction(() => shipState.draftTableTimer === null &&
    document.querySelectorAll('#manifestTable tbody tr').length === shipState.shipmentRows.length, null, WAIT);
  return page.evaluate(() => [...document.querySelectorAll('#manifestTable tbody tr')].map((tr) =>
    [...tr.children].map((td) => td.textContent.trim()).concat(tr.querySelector('[data-qty-barcode]')?.value ?? '').join('|')));
}

/** The same table drawn in full from a fresh read of the draft. */
async function fullyDrawnTable(page) {
  await page.evaluate(() => loadShipmentDetail());
  return drawnTable(page);
}

/** Adds one piece of every size of each style (colour slot 1) to the open draft through the cloud. */
async function fillDraft(styles) {
  for (const style of styles) {
    await cloud.rpc(auth, 'quenor_shipment_colour_save_v326', {
      p_origin_country: 'Sri Lanka', p_style_code: style, p_colour: 'Black', p_colour_slot: 1,
    });
  }
  const jobs = styles.flatMap((style) => SIZES.map((size) => ({ style, size })));
  for (let i = 0; i < jobs.length; i += 25) {
    await Promise.all(jobs.slice(i, i + 25).map(({ style, size }) => cloud.rpc(auth, 'quenor_shipment_draft_manual_v322', {
      p_shipment_id: null, p_origin_country: 'Sri Lanka', p_style_code: style, p_colour: 'Black',
      p_colour_slot: 1, p_size: size, p_qty: 1,
    })));
  }
}

describe('scanning at full speed', () => {
  const styles = Array.from({ length: 100 }, (_, i) => `SP${String(i + 1).padStart(3, '0')}`);

  before(async () => {
    cloud = await startCloud();
    const seeded = await seedShipmentBuyer(cloud, { sizes: ['S', 'M', 'L'], extraStyles: styles });
    auth = seeded.auth;
    codes = seeded.barcodes;
    browser = await launchBrowser();
    pageUrl = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }))).url;
    // An open draft for the devices to find: one piece, so that the origin is chosen on entry.
    await cloud.rpc(auth, 'quenor_shipment_draft_add_v314', { p_shipment_id: null, p_origin_country: 'Sri Lanka', p_barcode: codes[0], p_qty: 1 });
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  test('a scan, a manual add, a sample scan and a sample add each send exactly one request', async (t) => {
    const device = await openDevice(t);
    const { page } = device;
    let from = device.calls.length;
    await page.fill('#scanInput', codes[1]);
    await page.press('#scanInput', 'Enter');
    await waitScanStatus(page, SUCCESS);
    assert.deepEqual(sentSince(device, from), ['quenor_shipment_draft_add_v314']);

    // Manual entry with its choice made (style, saved colour, size and quantity).
    await page.evaluate(() => {
      shipState.savedColour = { style: 'H26002', colour: 'Navy', slot: 7 };
      document.getElementById('manualSize').value = 'L';
      document.getElementById('manualQty').value = '4';
    });
    from = device.calls.length;
    await page.evaluate(() => addManual());
    await page.waitForFunction(() => /^ADDED TO CLOUD · Garment Qty 4 /.test(document.getElementById('manualStatus').textContent), null, WAIT);
    assert.deepEqual(sentSince(device, from), ['quenor_shipment_draft_manual_v322']);
    assert.equal(await page.textContent('#sumPieces'), String(await page.evaluate(() => totals().pieces)));

    // SAMPLES: a sample of the same style, then its scan and another add.
    await page.click('[data-ship-tab="samples"]');
    await page.fill('#sampleStyle', 'H26002');
    await page.evaluate(() => sampleLoadColours(false));
    await page.fill('#sampleColourSlot', '07');
    await page.selectOption('#sampleStage', 'fit');
    await page.selectOption('#sampleSize', 'M');
    from = device.calls.length;
    await page.click('#sampleAdd');
    await page.waitForFunction(() => /^SAMPLE ADDED · /.test(document.getElementById('sampleStatus').textContent), null, WAIT);
    assert.deepEqual(sentSince(device, from), ['quenor_sample_shipment_draft_add_v417']);
    const sampleCode = await page.inputValue('#sampleBarcodePreview');
    from = device.calls.length;
    await page.fill('#sampleScan', sampleCode);
    await page.press('#sampleScan', 'Enter');
    await page.waitForFunction(() => /^SAMPLE SCANNED · /.test(document.getElementById('sampleStatus').textContent), null, WAIT);
    assert.deepEqual(sentSince(device, from), ['quenor_sample_shipment_scan_v417']);
    await page.waitForFunction((c) => document.querySelector(`[data-sample-qty="${c}"]`)?.value === '2', sampleCode, WAIT);
  });

  test('the cloud sees one request per scan: the preflight is paid once per function, not per scan', async (t) => {
    const proxy = await countingProxy(t);
    const page = (await servePage(t, buildPageHtml({ backendUrl: proxy.url, apiKey: cloud.key }))).url;
    const device = await openDevice(t, page);
    for (let i = 0; i < 2; i++) {
      await device.page.evaluate((c) => { scanStatus.textContent = ''; scanInput.value = c; shipmentScan(); }, codes[i]);
      await waitScanStatus(device.page, SUCCESS);
    }
    const from = proxy.seen.length;
    for (let i = 0; i < 4; i++) {
      await device.page.evaluate((c) => { scanStatus.textContent = ''; scanInput.value = c; shipmentScan(); }, codes[i % 3]);
      await waitScanStatus(device.page, SUCCESS);
    }
    assert.deepEqual(proxy.seen.slice(from), Array(4).fill('POST /rest/v1/rpc/quenor_shipment_draft_add_v314'));
  });

  test('scanner bursts reach the scan field of the page shown; slow typing and other fields are left alone', async (t) => {
    const device = await openDevice(t);
    const { page, keys } = device;
    const opened = page.waitForResponse((r) => r.url().endsWith('/quenor_shipment_style_search_v334'), WAIT);
    await page.click('[data-ship-tab="samples"]');
    await opened;
    await page.waitForFunction(() => shipState.sampleDraftRows.length > 0, null, WAIT);
    const sampleCode = await page.evaluate(() => shipState.sampleDraftRows[0].sample_sku);
    const scanner = { page: 'scanner', code: codes[2], call: 'quenor_shipment_draft_add_v314', done: () => waitScanStatus(page, SUCCESS) };
    const samples = {
      page: 'samples', code: sampleCode, call: 'quenor_sample_shipment_scan_v417',
      done: () => page.waitForFunction(() => /^SAMPLE SCANNED · /.test(sampleStatus.textContent), null, WAIT),
    };
    const blur = () => page.evaluate(() => document.activeElement?.blur());
    const cases = [
      // [what, scan page, how the focus is placed, gap between keys, scanned]
      ['a burst after choosing the country (focus on its button)', scanner, () => page.focus('#countrySL'), SCANNER_MS, true],
      ['a burst with the focus on the page', scanner, blur, SCANNER_MS, true],
      ['slow typing with the focus on the page', scanner, blur, PERSON_MS, false],
      ['a burst on SAMPLES with the focus on the page', samples, blur, SCANNER_MS, true],
      ['a burst into another text field', samples, () => page.focus('#sampleStyleName'), SCANNER_MS, false],
    ];
    let shown = 'samples';
    for (const [what, on, place, gap, scanned] of cases) {
      if (on.page !== shown) {
        // Opening SAMPLES reloads it; its last call is the style suggestions.
        const reloaded = on.page === 'samples'
          ? page.waitForResponse((r) => r.url().endsWith('/quenor_shipment_style_search_v334'), WAIT) : null;
        await page.click(`[data-ship-tab="${on.page}"]`);
        await reloaded;
        shown = on.page;
      }
      await page.evaluate(() => { scanStatus.textContent = ''; sampleStatus.textContent = ''; scanInput.value = ''; sampleScan.value = ''; sampleStyleName.value = ''; });
      await place();
      const from = device.calls.length;
      await keys(on.code, gap);
      if (scanned) {
        await on.done();
        assert.deepEqual(sentSince(device, from), [on.call], what);
        assert.equal(await page.inputValue(on.page === 'scanner' ? '#scanInput' : '#sampleScan'), '', what);
      } else {
        // Whatever the page does with the keys is done once the Enter is handled.
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
        assert.deepEqual(sentSince(device, from), [], what);
        assert.equal(await page.textContent('#scanStatus'), '', what);
      }
    }
    assert.equal(await page.inputValue('#sampleStyleName'), sampleCode, 'the burst stayed in the field that had the focus');
  });

  test('a burst into a scan field holding a refused code replaces it; typed corrections still append', async (t) => {
    const device = await openDevice(t);
    const { page, keys } = device;
    await page.evaluate(() => openShipPage('scanner'));
    await page.focus('#scanInput');
    await keys('12345', PERSON_MS);
    await waitScanStatus(page, 'Invalid Quenor Global EAN-13 barcode.');
    assert.equal(await page.inputValue('#scanInput'), '12345', 'a refused code stays for correction');
    // A person typing after it corrects the text: the keys are appended as always.
    await keys('6', PERSON_MS, false);
    assert.equal(await page.inputValue('#scanInput'), '123456');
    await keys('', PERSON_MS);
    await waitScanStatus(page, 'Invalid Quenor Global EAN-13 barcode.');
    // A scanner burst replaces the refused code and is scanned.
    const from = device.calls.length;
    await keys(codes[1], SCANNER_MS);
    await waitScanStatus(page, SUCCESS);
    assert.deepEqual(sentSince(device, from), ['quenor_shipment_draft_add_v314']);
    assert.equal(device.calls.at(-1).args.p_barcode, codes[1]);
    assert.equal(await page.inputValue('#scanInput'), '');
  });

  test('two devices on one draft each see the other\'s pieces after their next scan, in one request', async (t) => {
    const a = await openDevice(t);
    const b = await openDevice(t);
    await a.page.evaluate(() => { shipState.draftManifestExpanded = true; renderShipmentManifest(); });
    for (const [device, code] of [[a, codes[1]], [b, codes[2]], [a, codes[1]], [b, codes[0]], [a, codes[2]]]) {
      const from = device.calls.length;
      await device.page.fill('#scanInput', code);
      await device.page.press('#scanInput', 'Enter');
      await waitScanStatus(device.page, SUCCESS);
      await device.page.evaluate(() => { scanStatus.textContent = ''; });
      assert.deepEqual(sentSince(device, from), ['quenor_shipment_draft_add_v314']);
    }
    // Device A, whose last read was on entry, shows every piece B added, as a full read does.
    const drawn = await drawnTable(a.page);
    const counters = await a.page.evaluate(() => [sumPieces.textContent, sumLines.textContent]);
    assert.deepEqual(drawn, await fullyDrawnTable(a.page));
    assert.deepEqual(counters, await a.page.evaluate(() => [sumPieces.textContent, sumLines.textContent]));
    const detail = await cloud.rpc(auth, 'quenor_shipment_detail_v314', { p_shipment_id: await a.page.evaluate(() => shipState.shipmentId) });
    assert.equal(drawn.length, detail.rows.length);
  });

  test('a gap too large for one answer falls back to reading the draft, and draws the same table', async (t) => {
    const device = await openDevice(t);
    const { page } = device;
    await page.evaluate(() => { shipState.draftManifestExpanded = true; renderShipmentManifest(); });
    const draftId = await page.evaluate(() => shipState.shipmentId);
    // Another device changes the draft more often than one answer carries.
    for (let i = 0; i < 210; i += 15) {
      await Promise.all(Array.from({ length: 15 }, (_, k) => cloud.rpc(auth, 'quenor_shipment_draft_add_v314', {
        p_shipment_id: draftId, p_origin_country: 'Sri Lanka', p_barcode: codes[(i + k) % codes.length], p_qty: 1,
      })));
    }
    const from = device.calls.length;
    await page.fill('#scanInput', codes[0]);
    await page.press('#scanInput', 'Enter');
    await waitScanStatus(page, SUCCESS);
    assert.deepEqual(sentSince(device, from), ['quenor_shipment_draft_add_v314', 'quenor_shipment_detail_v314']);
    const drawn = await drawnTable(page);
    assert.deepEqual(drawn, await fullyDrawnTable(page));
  });

  test('a 1,000-line draft: first screen at once, rows drawn line by line read as the full drawing', async (t) => {
    await fillDraft(styles);
    const device = await openDevice(t);
    const { page } = device;
    await page.waitForFunction(() => shipState.shipmentRows.length >= 1000, null, WAIT);
    await page.evaluate(() => openShipPage('manifest'));
    const firstScreen = await page.evaluate(() => {
      shipState.draftManifestExpanded = true;
      renderShipmentManifest();
      return document.querySelectorAll('#manifestTable tbody tr').length;
    });
    assert.ok(firstScreen > 0 && firstScreen < 1000, `first drawing holds ${firstScreen} rows`);
    await drawnTable(page);
    // Scans that change an early, a late and a new line, from this and another device.
    const lines = await page.evaluate(() => shipState.shipmentRows.map((r) => r.barcode));
    const other = await registerSkus(cloud, auth, 'H26002', 'Navy', 7, ['XL']);
    await cloud.rpc(auth, 'quenor_shipment_draft_add_v314', { p_shipment_id: null, p_origin_country: 'Sri Lanka', p_barcode: lines[500], p_qty: 2 });
    for (const code of [lines[0], lines.at(-1), other[0]]) {
      const from = device.calls.length;
      await page.evaluate((c) => { scanInput.value = c; shipmentScan(); }, code);
      await waitScanStatus(page, SUCCESS);
      await page.evaluate(() => { scanStatus.textContent = ''; });
      assert.deepEqual(sentSince(device, from), ['quenor_shipment_draft_add_v314']);
    }
    const drawn = await drawnTable(page);
    assert.deepEqual(drawn, await fullyDrawnTable(page));
    assert.ok(drawn.length > 1000);

    // Adds answered while the table is still being drawn: an early line, a late one and a line
    // that moves no row; the chunks still to come draw the rest as the lines then are.
    for (const code of [lines[1], lines[900], lines[2]]) {
      const inProgress = await page.evaluate(async (c) => {
        const sentId = shipState.shipmentId;
        const added = await rpc('quenor_shipment_draft_add_v314', {
          p_shipment_id: sentId, p_origin_country: shipState.country, p_barcode: c, p_qty: 1,
          p_since_revision: shipState.shipmentRevision,
        });
        renderShipmentManifest();
        const drawing = shipState.draftTableTimer !== null;
        await showShipmentAdd(added, sentId);
        return drawing;
      }, code);
      assert.ok(inProgress, 'the answer came while the table was being drawn');
      assert.deepEqual(await drawnTable(page), await fullyDrawnTable(page), code);
    }
  });

  test('an exponent-form Garment Qty is refused by its field; a decimal still counts its whole part', async (t) => {
    const device = await openDevice(t);
    const { page } = device;
    await page.evaluate(() => { openShipPage('manifest'); shipState.draftManifestExpanded = true; renderShipmentManifest(); });
    const [barcode, before] = await page.evaluate(() => [shipState.shipmentRows[0].barcode, shipState.shipmentRows[0].expected]);
    const cases = [['1e9', null], ['2E1', null], ['12.9', 12]];
    for (const [typed, sent] of cases) {
      const from = device.calls.length;
      await page.fill(`[data-qty-barcode="${barcode}"]`, typed);
      if (sent === null) {
        const dialog = page.waitForEvent('dialog');
        await page.click(`[data-save-qty="${barcode}"]`);
        assert.equal((await dialog).message(), 'Garment Qty must be at least 1.', typed);
        assert.deepEqual(sentSince(device, from), [], typed);
      } else {
        await page.click(`[data-save-qty="${barcode}"]`);
        await page.waitForFunction((b) => shipState.shipmentRows.find((r) => r.barcode === b)?.expected === 12, barcode, WAIT);
        assert.equal(device.calls.find((c, i) => i >= from && c.name === 'quenor_shipment_draft_set_qty_v321').args.p_qty, sent);
      }
    }
    assert.notEqual(before, 12);
  });
});
