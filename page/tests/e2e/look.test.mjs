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
    signinState.portalContext = {
      access_type: 'quenor_global',
      display_name: 'Amaya Perera',
      buyers: [{ id: 'b1', name: 'Northwind Apparel', buyer_email: 'orders@northwind.example', selected: true }, { id: 'b2', name: 'Maple Outfitters' }],
      client_id: 'b1',
    };
    showAccessChooser();
  },
  owner: () => { signinState.context = { client_name: 'Northwind Apparel', locations: LOCATIONS_STAGED }; signinState.role = 'owner'; signinShowView('appView'); showRole(); },
  shipment: () => { signinState.context = { client_name: 'Northwind Apparel', locations: LOCATIONS_STAGED }; signinState.role = 'shipment_facility'; signinShowView('appView'); showRole(); },
  inventory: () => { signinState.context = { client_name: 'Northwind Apparel', locations: LOCATIONS_STAGED }; signinState.role = 'inventory_manager'; signinShowView('appView'); showRole(); },
  sales: () => { signinState.context = { client_name: 'Northwind Apparel', locations: LOCATIONS_STAGED }; signinState.role = 'sales_erp'; signinShowView('appView'); showRole(); },
  // The shared component vocabulary in one place, for review by eye, with the details sheet over it.
  components: () => {
    signinState.context = { client_name: 'Northwind Apparel', locations: LOCATIONS_STAGED }; signinState.role = 'owner'; signinShowView('appView'); showRole();
    document.querySelector('[data-owner-page="overview"]').innerHTML = COMPONENT_GALLERY;
    showModal('Shipment QG-SL-0042', 'Sri Lanka · 3 lines', '<div class="summary two"><div class="metric"><span>Pieces</span><strong>1,204</strong></div>' +
      '<div class="metric"><span>Value</span><strong class="money">$18,240.00</strong></div></div><div class="status ok">Confirmed and sent to Canada.</div>');
  },
  fabric: () => {
    const view = document.getElementById('fabricView');
    view.className = 'fabric-view';
    view.innerHTML = FABRIC_FIXTURE;
    document.body.classList.add('fabric-open');
  },
};

const roll = (n, status) => `<article class="fabric-roll-card"><div class="fabric-roll-top"><div><div class="fabric-roll-code">ROLL FR-00${n} · LOT L-2291</div>
  <h3>Cotton twill navy 240 gsm</h3></div><span class="fabric-status ${status}">${status.toUpperCase()}</span></div>
  <div class="fabric-balance"><div><span>Received</span><strong>120.0 m</strong></div><div><span>Used</span><strong>35.5 m</strong></div><div class="remain"><span>Remaining</span><strong>84.5 m</strong></div></div>
  <div class="fabric-meta"><div><span>Location</span><strong>Colombo Fabric Store Rack 14 Bay 3 Shelf 2 with a long name</strong></div><div><span>Supplier</span><strong>Lanka Mills</strong></div></div>
  <div class="fabric-ean">2000000012345</div><button class="fabric-open-btn">OPEN ROLL</button></article>`;

/** The fabric workspace's classes in a representative layout (its own markup arrives with the workspace). */
const FABRIC_FIXTURE = `<div class="fabric-shell"><header class="fabric-top"><div><h2>Fabric Inventory</h2><small>Roll ledger · Colombo</small></div><button class="btn fabric-back">EXIT FABRIC</button></header>
  <div class="fabric-grid"><div class="fabric-kpi"><span>Rolls</span><strong>128</strong></div><div class="fabric-kpi"><span>In stock</span><strong>96</strong></div>
  <div class="fabric-kpi"><span>Metres</span><strong class="unit">9,421.5 m</strong></div><div class="fabric-kpi"><span>Lots</span><strong>14</strong></div></div>
  <div class="fabric-toolbar"><div class="fabric-tabs"><button class="fabric-tab active">LEDGER</button><button class="fabric-tab">SCAN</button><button class="fabric-tab">RECEIVE</button></div>
  <div class="fabric-tools"><button class="btn secondary">REFRESH</button><button class="btn secondary">EXPORT CSV</button></div><div class="fabric-msg ok">Ledger loaded · 128 rolls</div></div>
  <section class="fabric-card"><div class="fabric-panel-head"><div><h3>Roll ledger</h3><small>All rolls</small></div><span class="fabric-count">128 ROLLS</span></div>
  <div class="fabric-filter-grid"><input placeholder="Search roll, lot, colour"><select><option>All statuses</option></select><select><option>All locations</option></select><button class="btn primary">SEARCH</button></div>
  <div class="fabric-roll-list">${roll(1, 'in_stock')}${roll(2, 'part_used')}${roll(3, 'quarantine')}</div>
  <div class="fabric-pager"><button class="btn secondary">PREV</button><span>1–24 of 128</span><button class="btn secondary">NEXT</button></div></section>
  <section class="fabric-card"><div class="fabric-scan-entry"><input placeholder="Roll barcode"><button class="btn primary">OPEN ROLL</button></div>
  <div class="fabric-detail"><div class="fabric-detail-card"><div class="fabric-detail-head"><div><h3>Cotton twill navy</h3><span class="code">FR-001</span></div><span class="fabric-status in_stock">IN_STOCK</span></div>
  <div class="fabric-hero-qty"><span>Remaining</span><strong>84.5 m</strong></div>
  <div class="fabric-metrics"><div class="fabric-metric"><span>Location</span><strong>Colombo Fabric Store Rack 14 Bay 3 Shelf 2 with a long name</strong></div><div class="fabric-metric"><span>Lot</span><strong>L-2291</strong></div><div class="fabric-metric"><span>Width</span><strong>150 cm</strong></div></div>
  <div class="fabric-action-stack"><details class="fabric-action-group" open><summary>Use fabric</summary><div class="fabric-action-body"><input placeholder="Metres"><button class="btn primary full">RECORD USE</button></div></details>
  <details class="fabric-action-group"><summary>Move roll</summary><div class="fabric-action-body"></div></details></div>
  <div class="fabric-history"><h4>History</h4><div class="fabric-history-item">Received 120.0 m · <small>14 Jan 09:12</small></div></div></div></div></section>
  <section class="fabric-card fabric-receive"><div class="fabric-form-section"><h4>Lot</h4><div class="fabric-form"><div><label>Supplier</label><input></div><div><label>Lot</label><input></div>
  <div class="wide"><label>Notes</label><textarea></textarea></div></div></div><div class="fabric-savebar"><button class="btn primary full">SAVE LOT</button></div>
  <div class="fabric-receive-msg ok">Saved · 2 rolls</div><div class="fabric-created"><div class="fabric-created-row"><span>Roll 1</span><span class="code">2000000012345</span></div></div></section></div>`;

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
      await page.evaluate(`window.LOCATIONS_STAGED = ${JSON.stringify(LOCATIONS)}; window.COMPONENT_GALLERY = ${JSON.stringify(COMPONENT_GALLERY)}; window.FABRIC_FIXTURE = ${JSON.stringify(FABRIC_FIXTURE)}; (${enter.toString()})()`);
    }
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 900 });
      const overflow = await page.evaluate(() => {
        const scroller = document.querySelector('body.fabric-open .fabric-view') ?? document.documentElement;
        return scroller.scrollWidth - scroller.clientWidth;
      });
      // A window as tall as the page, so that the fixed tab bar sits at the bottom of the picture.
      const height = await page.evaluate(() => Math.max(document.documentElement.scrollHeight,
        document.querySelector('body.fabric-open .fabric-view')?.scrollHeight ?? 0));
      await page.setViewportSize({ width, height: Math.max(900, height) });
      await page.screenshot({ path: path.join(SHOT_DIR, `${view}-${width}.png`) });
      assert.equal(overflow, 0, `${view} at ${width} px scrolls sideways by ${overflow} px`);
    }
    assert.deepEqual(errors, []);
  });
}

test('the opening animation covers the window with its logo, titles and skip button in view at 1280 and 390 px', async (t) => {
  for (const [width, height] of [[1280, 800], [390, 780]]) {
    const context = await browser.newContext({ viewport: { width, height }, reducedMotion: 'reduce' });
    t.after(() => context.close());
    await context.route((u) => u.pathname !== '/', (route) => route.abort());
    const page = await context.newPage();
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.goto(url);
    const look = await page.evaluate(() => {
      const overlay = document.getElementById('quenorAppLoader');
      const box = overlay.getBoundingClientRect();
      const inView = (selector) => {
        const el = overlay.querySelector(selector);
        const r = el.getBoundingClientRect();
        return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight &&
          getComputedStyle(el).visibility === 'visible' && Number(getComputedStyle(el).opacity) > 0;
      };
      const logo = overlay.querySelector('.quenor-app-loader-logo');
      // What is drawn at the centre of the window is the overlay, not the page beneath it.
      const atCentre = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
      return {
        covers: box.left <= 0 && box.top <= 0 && box.right >= innerWidth && box.bottom >= innerHeight,
        onTop: overlay.contains(atCentre),
        logoDrawn: logo.complete && logo.naturalWidth > 0,
        inView: ['.quenor-app-loader-logo', '.quenor-app-loader-kicker', '.quenor-app-loader-title',
          '.quenor-app-loader-message', '.quenor-app-loader-progress', '#quenorAppLoaderSkip'].filter((s) => !inView(s)),
        texts: [...overlay.querySelectorAll('.quenor-app-loader-kicker, .quenor-app-loader-title, #quenorAppLoaderSkip')].map((el) => el.innerText),
        sideways: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      };
    });
    await page.screenshot({ path: path.join(SHOT_DIR, `loader-${width}.png`) });
    assert.deepEqual(look, {
      covers: true, onTop: true, logoDrawn: true, inView: [],
      texts: ['QUENOR GLOBAL SOLUTIONS', 'Quenor Global Inventory', 'Skip animation'], sideways: 0,
    }, `at ${width} px`);
  }
});

test('while a workspace scrolls, the header stays at the top and the tab bar at the bottom', async (t) => {
  const { page } = await openAt(t, 390, 600);
  await page.evaluate(() => {
    signinState.context = { client_name: 'Northwind Apparel', locations: [] }; signinState.role = 'shipment_facility'; signinShowView('appView'); showRole();
  });
  await page.mouse.wheel(0, 500);
  await page.waitForFunction(() => window.scrollY > 0);
  const place = await page.evaluate(() => ({
    header: document.querySelector('.top').getBoundingClientRect().top,
    tabs: innerHeight - document.querySelector('#shipmentWorkspace .tabs').getBoundingClientRect().bottom,
  }));
  assert.deepEqual(place, { header: 0, tabs: 0 });
});

test('a long fabric location is cut with an ellipsis in the roll card and wraps in the detail tiles', async (t) => {
  const { page } = await openAt(t, 390);
  await page.evaluate(`window.FABRIC_FIXTURE = ${JSON.stringify(FABRIC_FIXTURE)}; (${VIEWS.fabric.toString()})()`);
  const look = await page.evaluate(() => {
    const inCard = document.querySelector('.fabric-meta strong');
    const inTile = document.querySelector('.fabric-metric strong');
    const lineHeight = (el) => parseFloat(getComputedStyle(el).fontSize) * 1.6;
    return {
      cardCut: getComputedStyle(inCard).textOverflow === 'ellipsis' && inCard.scrollWidth > inCard.clientWidth,
      cardOneLine: inCard.getBoundingClientRect().height < lineHeight(inCard),
      tileWraps: inTile.getBoundingClientRect().height > lineHeight(inTile),
    };
  });
  assert.deepEqual(look, { cardCut: true, cardOneLine: true, tileWraps: true });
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
