// The look of the page in Chromium: each top-level view and workspace frame at desk, tablet
// and phone widths (saved as screenshots under build/screenshots/ for review by eye, and
// checked for sideways overflow), the breakpoints where layouts change column counts, and the
// tones of the message lines. No backend is needed: the views are entered through the page's
// own routing functions with a staged session context.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, buildPageHtml, servePage, PAGE_DIR } from './harness.mjs';

const SHOT_DIR = path.join(PAGE_DIR, '..', 'build', 'screenshots');
const WIDTHS = [1280, 760, 390];

let browser;
let url;
let server;

before(async () => {
  fs.mkdirSync(SHOT_DIR, { recursive: true });
  browser = await launchBrowser(null);
  server = await servePage(null, buildPageHtml({ backendUrl: 'http://127.0.0.1:9' }));
  url = server.url;
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/** The page at a viewport width, started and with the opening animation already gone. */
async function openAt(t, width, height = 900) {
  const context = await browser.newContext({ viewport: { width, height } });
  t.after(() => context.close());
  await context.route((u) => u.pathname !== '/', (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForSelector('body[data-boot="done"]');
  await page.evaluate(() => document.getElementById('quenorAppLoader')?.remove());
  return { page, errors };
}

const LOCATIONS = [
  { id: 'loc-tor', name: 'Toronto Warehouse', type: 'warehouse' },
  { id: 'loc-col', name: 'Colombo Shipping Facility', type: 'shipping_facility' },
];

/** Enters a view the way routing does: the chooser for group staff, or a role's workspace. */
const VIEWS = {
  signin: null,
  chooser: () => {
    portalContext = {
      access_type: 'quenor_global',
      display_name: 'Amaya Perera',
      buyers: [{ id: 'b1', name: 'Northwind Apparel', buyer_email: 'orders@northwind.example', selected: true }, { id: 'b2', name: 'Maple Outfitters' }],
      client_id: 'b1',
    };
    showAccessChooser();
  },
  owner: () => { context = { client_name: 'Northwind Apparel', locations: LOCATIONS_STAGED }; role = 'owner'; showView('appView'); showRole(); },
  shipment: () => { context = { client_name: 'Northwind Apparel', locations: LOCATIONS_STAGED }; role = 'shipment_facility'; showView('appView'); showRole(); },
  inventory: () => { context = { client_name: 'Northwind Apparel', locations: LOCATIONS_STAGED }; role = 'inventory_manager'; showView('appView'); showRole(); },
  sales: () => { context = { client_name: 'Northwind Apparel', locations: LOCATIONS_STAGED }; role = 'sales_erp'; showView('appView'); showRole(); },
  // The shared component vocabulary in one place, for review by eye, with the details sheet over it.
  components: () => {
    context = { client_name: 'Northwind Apparel', locations: LOCATIONS_STAGED }; role = 'owner'; showView('appView'); showRole();
    document.querySelector('[data-owner-page="overview"]').innerHTML = COMPONENT_GALLERY;
    showModal('Shipment QG-SL-0042', 'Sri Lanka · 3 lines', '<div class="summary two"><div class="metric"><span>Pieces</span><strong>1,204</strong></div>' +
      '<div class="metric"><span>Value</span><strong class="money">$18,240.00</strong></div></div><div class="status ok">Confirmed and sent to Canada.</div>');
  },
};

const COMPONENT_GALLERY = `<div class="card"><div class="section-head"><div><h2>Components</h2><div class="sub">Every shared class</div></div><button class="mini">Close</button></div>
  <div class="summary four"><div class="metric"><span>Pieces</span><strong>12,480</strong></div><div class="metric"><span>Styles</span><strong>86</strong></div>
  <div class="metric"><span>Value</span><strong class="money">$94,310.50</strong></div><div class="metric"><span>Alerts</span><strong>3</strong></div></div>
  <div class="status">Neutral message.</div><div class="status ok">Saved.</div><div class="status warn">Loading…</div><div class="status bad">Refused: a very long failure text that has to wrap normally across the line.</div>
  <p><span class="tag">OTHER</span> <span class="tag dispatched">DISPATCHED</span> <span class="tag incoming">INCOMING</span> <span class="tag receiving">RECEIVING</span>
  <span class="tag closed">CLOSED</span> <span class="tag in">IN</span> <span class="tag out">OUT</span> <span class="tag building">BUILDING</span></p>
  <div class="actions"><button class="btn primary">PRIMARY</button><button class="btn secondary">SECONDARY</button><button class="btn ok">OK</button>
  <button class="btn blue">BLUE</button><button class="btn danger">DANGER</button><button class="btn primary" disabled>DISABLED</button></div>
  <label class="label">Field</label><input placeholder="Type here"><label class="label">Disabled</label><input disabled value="Locked">
  <div class="chiprow" style="margin-top:10px"><button class="chip active">ALL</button><button class="chip">XS</button><button class="chip">M</button></div>
  <div class="opgrid" style="margin-top:10px"><button class="opbtn active"><b>RETAIL SALE</b><small>Store counter</small></button><button class="opbtn"><b>ONLINE SALE</b><small>Shop order</small></button></div>
  <div class="list"><div class="rowcard"><div class="rowtop"><b>QG-SL-0042</b><span class="tag incoming">INCOMING</span></div><div class="rowmeta">Sri Lanka · 14 Jan · 3 lines</div>
  <div class="rowmetrics"><div><span>Pieces</span><b>1,204</b></div><div><span>Lines</span><b>3</b></div><div><span>Scans</span><b>1,204</b></div><div><span>Value</span><b class="money">$18,240</b></div></div></div></div>
  <div class="tablewrap"><table><thead><tr><th>Style</th><th>Colour</th><th>Size</th><th>Qty</th></tr></thead><tbody><tr><td class="code">QG-1042</td><td>Navy</td><td>M</td><td><input class="qtyinput" value="4"></td></tr></tbody></table></div>
  <div class="notice unread"><b>Low stock</b> · QG-1042 Navy M</div><div class="notice">Shipment received</div>
  <div class="dangerbox">Remove this manifest line?</div>
  <div class="workspace-grid" style="margin-top:10px"><button class="workspace-card ship"><b>SHIPMENT</b><span>Build manifests</span><small>Note</small></button><button class="workspace-card fabric"><b>FABRIC</b><span>Roll ledger</span><small>Note</small></button></div>
  <div class="empty">Nothing here yet.</div></div>`;

for (const [view, enter] of Object.entries(VIEWS)) {
  test(`${view} view at ${WIDTHS.join(', ')} px: no sideways overflow; screenshots saved`, async (t) => {
    const { page, errors } = await openAt(t, WIDTHS[0]);
    if (enter) {
      await page.evaluate(`window.LOCATIONS_STAGED = ${JSON.stringify(LOCATIONS)}; window.COMPONENT_GALLERY = ${JSON.stringify(COMPONENT_GALLERY)}; (${enter.toString()})()`);
    }
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 900 });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      // A window as tall as the page, so that the fixed tab bar sits at the bottom of the picture.
      const height = await page.evaluate(() => document.documentElement.scrollHeight);
      await page.setViewportSize({ width, height: Math.max(900, height) });
      await page.screenshot({ path: path.join(SHOT_DIR, `${view}-${width}.png`) });
      assert.equal(overflow, 0, `${view} at ${width} px scrolls sideways by ${overflow} px`);
    }
    assert.deepEqual(errors, []);
  });
}

test('opening animation screenshots at 1280 and 390 px', async (t) => {
  for (const [width, height] of [[1280, 800], [390, 780]]) {
    const context = await browser.newContext({ viewport: { width, height }, reducedMotion: 'reduce' });
    t.after(() => context.close());
    await context.route((u) => u.pathname !== '/', (route) => route.abort());
    const page = await context.newPage();
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.goto(url);
    await page.screenshot({ path: path.join(SHOT_DIR, `loader-${width}.png`) });
  }
});

test('while a workspace scrolls, the header stays at the top and the tab bar at the bottom', async (t) => {
  const { page } = await openAt(t, 390, 600);
  await page.evaluate(() => {
    context = { client_name: 'Northwind Apparel', locations: [] }; role = 'shipment_facility'; showView('appView'); showRole();
  });
  await page.mouse.wheel(0, 500);
  await page.waitForFunction(() => window.scrollY > 0);
  const place = await page.evaluate(() => ({
    header: document.querySelector('.top').getBoundingClientRect().top,
    tabs: innerHeight - document.querySelector('#shipmentWorkspace .tabs').getBoundingClientRect().bottom,
  }));
  assert.deepEqual(place, { header: 0, tabs: 0 });
});

/** Number of grid columns each selector's element lays out at the current width. */
function columnCounts(page, fixture, selectors) {
  return page.evaluate(([html, sels]) => {
    const box = document.createElement('div');
    box.innerHTML = html;
    document.body.append(box);
    const counts = sels.map((s) => getComputedStyle(box.querySelector(s)).gridTemplateColumns.split(' ').length);
    box.remove();
    return counts;
  }, [fixture, selectors]);
}

const FIXTURE = `
  <div class="summary four"><div class="metric"></div></div>
  <div class="manual-grid"><div></div></div>
  <div class="rowmetrics"><div></div></div>
  <div class="fabric-grid"><div></div></div>
  <div class="fabric-roll-list"><div></div></div>`;
const GRIDS = ['.summary.four', '.manual-grid', '.rowmetrics', '.fabric-grid', '.fabric-roll-list'];

const BREAKPOINTS = [
  // width, columns of: summary four, manual form, row figures, fabric dashboard, roll cards
  [1280, [4, 2, 4, 4, 2]],
  [801, [4, 2, 4, 4, 2]],
  [800, [4, 2, 4, 2, 1]],
  [521, [4, 2, 4, 2, 1]],
  [520, [2, 1, 2, 2, 1]],
  [390, [2, 1, 2, 2, 1]],
];

test('grids change their column counts at 800 and 520 px', async (t) => {
  const { page } = await openAt(t, 1280);
  for (const [width, want] of BREAKPOINTS) {
    await page.setViewportSize({ width, height: 900 });
    assert.deepEqual(await columnCounts(page, FIXTURE, GRIDS), want, `at ${width} px`);
  }
});

test('the sign-in view is one column at 760 px and two at 761 px', async (t) => {
  const { page } = await openAt(t, 1280);
  for (const [width, want] of [[761, 2], [760, 1]]) {
    await page.setViewportSize({ width, height: 900 });
    const columns = await page.$eval('.login-shell', (el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
    assert.equal(columns, want, `at ${width} px`);
  }
});

test('message lines and tags take their tone; hidden wins over every display rule', async (t) => {
  const { page } = await openAt(t, 1280);
  const looks = await page.evaluate(() => {
    const box = document.createElement('div');
    box.innerHTML = ['status', 'status ok', 'status warn', 'status bad', 'tag', 'tag incoming', 'tag receiving', 'tag closed', 'tag out', 'tag building']
      .map((c) => `<div class="${c}">x</div>`).join('') + '<div class="summary hidden"></div><div class="btn primary hidden"></div>';
    document.body.append(box);
    const out = [...box.children].map((el) => {
      const s = getComputedStyle(el);
      return el.classList.contains('hidden') ? s.display : `${s.color} on ${s.backgroundColor}`;
    });
    box.remove();
    return out;
  });
  assert.deepEqual(looks, [
    'rgb(101, 112, 139) on rgb(245, 247, 251)',
    'rgb(10, 107, 61) on rgb(237, 248, 242)',
    'rgb(130, 85, 0) on rgb(255, 248, 232)',
    'rgb(165, 38, 32) on rgb(255, 242, 240)',
    'rgb(85, 85, 85) on rgb(238, 238, 238)',
    'rgb(23, 92, 211) on rgb(239, 248, 255)',
    'rgb(133, 86, 0) on rgb(255, 246, 229)',
    'rgb(8, 103, 53) on rgb(232, 246, 238)',
    'rgb(165, 38, 32) on rgb(255, 240, 238)',
    'rgb(85, 85, 85) on rgb(238, 238, 238)',
    'none',
    'none',
  ]);
});
