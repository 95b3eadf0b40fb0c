// Shipment workspace rules that need no browser: which origin and draft a device picks from the
// lists, the all-or-nothing list load, and the deletion of an open draft through the audited
// removal command with its verification.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPage, fakeFetch, answer, plain } from './page-context.mjs';

const NOW = 1_800_000_000;
const SIGNED_IN = { access_token: 'token', refresh_token: 'refresh', expires_at: NOW + 3600 };

/** The page, signed in, with a stand-in cloud answering `respond(functionName, args, call)`. */
function pageWithCloud(respond) {
  const fetch = fakeFetch((call) => {
    const name = call.path.replace('/rest/v1/rpc/', '');
    const reply = respond(name, call.body, call);
    return reply && typeof reply.text === 'function' ? reply : answer(200, reply || {});
  });
  const ctx = loadPage({ fetch, now: NOW });
  ctx.set('signinState.auth', SIGNED_IN);
  ctx.rpcCalls = () => fetch.calls.map((c) => [c.path.replace('/rest/v1/rpc/', ''), c.body]);
  return ctx;
}

test('a garment quantity is its leading whole number; exponent form is no quantity', () => {
  const ctx = loadPage();
  const cases = [['6', 6], ['12.9', 12], [' 7 ', 7], ['', NaN], ['abc', NaN], ['-3', -3],
    ['1e9', NaN], ['1E9', NaN], ['2.5e3', NaN], ['1e-2', NaN], ['+1e3', NaN], ['12e', 12]];
  for (const [typed, want] of cases) assert.deepEqual(ctx.shipQuantityInt(typed), want, JSON.stringify(typed));
});

test('the origin picked by itself prefers an open production draft, then an open sample draft', () => {
  const ctx = loadPage({ now: NOW });
  const sl = (status) => ({ origin: 'Sri Lanka', status });
  const bd = (status) => ({ origin: 'Bangladesh', status });
  const cases = [
    // [production summaries, sample summaries, origin]
    [[sl('dispatched'), bd('building')], [sl('building')], 'Bangladesh'],
    [[sl('dispatched'), bd('closed')], [bd('dispatched'), sl('building')], 'Sri Lanka'],
    [[bd('receiving'), sl('dispatched')], [sl('dispatched')], 'Bangladesh'],
    [[], [bd('dispatched')], 'Bangladesh'],
    [[{ status: 'building' }], [], ''],
    [[], [], ''],
  ];
  for (const [production, samples, want] of cases) {
    assert.equal(ctx.pickShipmentCountry(production, samples), want, JSON.stringify([production, samples]));
  }
});

test('loading the lists selects the first visible open draft of the origin and loads its lines', async () => {
  const ctx = pageWithCloud((name) => {
    if (name === 'quenor_shipments_page_v314') {
      return { rows: [
        { id: 's1', origin: 'Sri Lanka', status: 'dispatched', expected: 5 },
        { id: 'b-empty', origin: 'Bangladesh', status: 'building', expected: 0, received: 0, over: 0, line_count: 4 },
        { id: 'b-open', origin: 'Bangladesh', status: 'building', expected: 2 },
      ] };
    }
    if (name === 'quenor_sample_shipments_page_v347') return { rows: [{ id: 'x', origin: 'Sri Lanka', status: 'building' }] };
    if (name === 'quenor_shipment_detail_v314') {
      return { status: 'building', origin: 'Bangladesh', rows: [{ barcode: '2100000070105', expected: 2 }] };
    }
    throw new Error(`unexpected ${name}`);
  });
  await ctx.loadShipments(true);
  assert.deepEqual(plain(ctx.get('shipState.allShipments')).map((s) => s.id), ['s1', 'b-open']);
  assert.equal(ctx.get('shipState.country'), 'Bangladesh');
  assert.equal(ctx.get('shipState.shipmentId'), 'b-open');
  assert.deepEqual(plain(ctx.get('totals()')), { pieces: 2, lines: 1 });
  assert.equal(ctx.el('sumPieces').textContent, '2');
});

test('a failing list leaves the lists, the origin and the selection as they were', async () => {
  const ctx = pageWithCloud((name) => (name === 'quenor_sample_shipments_page_v347'
    ? answer(500, { message: 'Sample list unavailable.' })
    : { rows: [{ id: 'new', origin: 'Sri Lanka', status: 'building', expected: 1 }] }));
  ctx.set('shipState.allShipments', [{ id: 'old' }]);
  ctx.set('shipState.shipmentId', 'old');
  await assert.rejects(ctx.loadShipments(true), /Sample list unavailable\./);
  assert.deepEqual(plain(ctx.get('shipState.allShipments')), [{ id: 'old' }]);
  assert.equal(ctx.get('shipState.country'), '');
  assert.equal(ctx.get('shipState.shipmentId'), 'old');
});

const DRAFT = {
  origin: 'Sri Lanka',
  rows: [
    { barcode: '2100000070105', style_code: 'H26002', expected: 2 },
    { barcode: '2100000070204', style_code: 'H26002', expected: 0 },
    { barcode: '2100000000037', style_code: 'H26003', expected: 3 },
  ],
};

test('deleting an open draft removes exactly the loaded pieces of each line through the audited command, then verifies', async () => {
  const ctx = pageWithCloud((name) => (name === 'quenor_shipment_detail_v314' ? { rows: [] } : {}));
  const result = await ctx.removeOpenDraftRowsAudit(DRAFT, 'd1');
  assert.deepEqual(plain(result), { removed: 5, lines: 2 });
  assert.deepEqual(plain(ctx.rpcCalls()), [
    // Relative removals, never an absolute quantity: pieces another device added meanwhile stay.
    ['quenor_shipment_colour_save_v326', { p_origin_country: 'Sri Lanka', p_style_code: 'H26002',
      p_colour: '@QUENOR_MANIFEST_REMOVE@d1|2100000070105|2', p_colour_slot: 1 }],
    // The slot read from the barcode is 00 there, so slot 1 is sent.
    ['quenor_shipment_colour_save_v326', { p_origin_country: 'Sri Lanka', p_style_code: 'H26003',
      p_colour: '@QUENOR_MANIFEST_REMOVE@d1|2100000000037|3', p_colour_slot: 1 }],
    ['quenor_shipment_detail_v314', { p_shipment_id: 'd1' }],
  ]);
});

test('deleting an open draft fails when a line cannot be removed or pieces remain', async () => {
  const refused = pageWithCloud((name) => (name === 'quenor_shipment_detail_v314'
    ? { rows: [] }
    : answer(400, { message: `${name} refused.` })));
  await assert.rejects(refused.removeOpenDraftRowsAudit(DRAFT, 'd1'), /^Error: quenor_shipment_colour_save_v326 refused\.$/);
  assert.equal(refused.rpcCalls().length, 1, 'it stops at the first line that stays');

  const addedMeanwhile = pageWithCloud((name) => (name === 'quenor_shipment_detail_v314'
    ? { rows: [{ expected: 4 }, { expected: 0 }] }
    : {}));
  await assert.rejects(addedMeanwhile.removeOpenDraftRowsAudit(DRAFT, 'd1'),
    { message: 'Draft deletion stopped before completion. 4 piece(s) remain. Refresh before trying again.' });
});

test('values from the cloud are escaped wherever the workspace builds markup', () => {
  const ctx = loadPage({ now: NOW });
  const evil = '<img src=x onerror="alert(1)">';
  const markups = [
    ctx.draftTableHtml([{ barcode: evil, style_code: evil, colour: evil, size: evil, expected: 2 }], false),
    ctx.draftTableHtml([{ barcode: evil, style_code: evil, colour: evil, size: evil, expected: 2 }], true),
    ctx.styleResultHtml({ style_code: evil, style_name: evil, po_number: evil, active_sku_count: 1 }, 0),
    ctx.colourRowHtml({ colour: evil, colour_slot: 7 }),
    ctx.lastItemHtml({ style_code: evil, colour: evil, size: evil, barcode: evil, quantity: 1 }),
  ];
  for (const markup of markups) {
    assert.doesNotMatch(markup, /<img/, markup);
    assert.match(markup, /&lt;img src=x onerror=&quot;alert\(1\)&quot;&gt;/, markup);
  }
});

test('the print quantity is the cloud\'s print_qty when it sends one, else the garment quantity plus 3', () => {
  const ctx = loadPage({ now: NOW });
  const cases = [
    // [line or answer, garment quantity, print quantity]
    [{ print_qty: 9 }, 2, 9],
    [{ print_qty: '7' }, 2, 7],
    [{ print_qty: 0 }, 2, 0],
    [{}, 2, 5],
    [{ print_qty: null }, 4, 7],
    [{ print_qty: '' }, 0, 3],
  ];
  for (const [record, quantity, want] of cases) {
    assert.equal(ctx.shipPrintQtyOf(record, quantity), want, JSON.stringify([record, quantity]));
  }
  // Where it is shown: the draft table, and the last scanned garment.
  const table = ctx.draftTableHtml([{ barcode: '2100000070105', expected: 2, print_qty: 9 }, { barcode: '2100000000037', expected: 4 }], true);
  assert.deepEqual([...table.matchAll(/<td><b>(\d+)<\/b><\/td><td><\/td><\/tr>/g)].map((m) => m[1]), ['9', '7']);
  assert.match(ctx.lastItemHtml({ quantity: 1, print_qty: 6 }), /Garment Qty 1 · Print Qty 6</);
});

test('the size field offers the size scale, smallest first, after the empty choice', () => {
  const ctx = loadPage({ now: NOW });
  const options = [...ctx.el('manualSize').innerHTML.matchAll(/<option(?: value="")?>([^<]*)<\/option>/g)].map((m) => m[1]);
  assert.deepEqual(options, ['Select size', 'XXS', 'XS', 'S', 'M', 'L', 'XL', 'XXL', 'XXXL', 'XXXXL', 'XXXXXL']);
});
