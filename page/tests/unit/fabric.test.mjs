// Fabric workspace values: the fabric CSV byte for byte on a small fixture, the roll quantities
// typed for a lot, the numbers, status pills and places shown, the ledger's page range, the
// scanned code's digits, and the roll card's escaping and empty parts.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPage, fakeFetch, answer } from './page-context.mjs';

const BOM = '\uFEFF';
const ctx = loadPage();
const grouped = new Intl.NumberFormat(undefined, { maximumFractionDigits: 2 });

/** The message of what `fn` throws (fails when it throws nothing). */
function thrown(fn) {
  try {
    fn();
  } catch (e) {
    return e.message;
  }
  assert.fail('expected a refusal');
}

test('the fabric CSV: every cell quoted, quotes doubled, CR LF between lines, plain numbers, UNASSIGNED', () => {
  const rolls = [
    {
      fabric_code: 'FAB-2026-0001', fabric_name: 'Cotton "Twill", heavy', colour: 'Navy', roll_no: 1,
      barcode: '2900000000016', initial_qty: 52.4, remaining_qty: 40.15, used_qty: 12.25, unit: 'm',
      assigned_style: 'H26-025M', location: 'Fabric Store', rack: 'A-03', bin: 'B12', status: 'part_used',
    },
    {
      fabric_code: 'FAB-2026-0001', fabric_name: 'Two\nlines', colour: null, roll_no: 2,
      barcode: '2900000000023', initial_qty: 1234.5, remaining_qty: 0, used_qty: 1234.5, unit: 'yd',
      assigned_style: '', location: 'Store, East', status: 'used_up',
    },
    {},
  ];
  assert.equal(ctx.fabricCsvText(rolls), BOM + [
    '"Fabric Code","Fabric Name","Colour","Roll Number","EAN-13/SKU","Original Qty","Remaining Qty","Used Qty","Unit","Assigned Style","Location","Rack","Bin","Status"',
    '"FAB-2026-0001","Cotton ""Twill"", heavy","Navy","1","2900000000016","52.4","40.15","12.25","m","H26-025M","Fabric Store","A-03","B12","part_used"',
    '"FAB-2026-0001","Two\nlines","","2","2900000000023","1234.5","0","1234.5","yd","UNASSIGNED","Store, East","","","used_up"',
    '"","","","","","","","","","UNASSIGNED","","","",""',
  ].join('\r\n'));
  assert.equal(ctx.fabricCsvText([]), BOM + '"Fabric Code","Fabric Name","Colour","Roll Number","EAN-13/SKU","Original Qty","Remaining Qty","Used Qty","Unit","Assigned Style","Location","Rack","Bin","Status"',
    'an empty ledger gives the header line alone');
});

test('roll quantities: lines, commas and semicolons split; bad parts, none and over 999 refused', () => {
  const BAD = 'Every roll quantity must be a number greater than zero. Check: ';
  const cases = [
    ['52.4, 49.8; 51.2', [52.4, 49.8, 51.2]],
    ['52.4\n49.8\r\n\n51.2\n', [52.4, 49.8, 51.2]],
    [' 7 ;; ,\n 0.25 ', [7, 0.25]],
    ['52.4 49.8', BAD + '52.4 49.8'],
    ['0, -3, abc, x', BAD + '0, -3, abc'],
    ['10, Infinity, 5', BAD + 'Infinity'],
    // Plain decimals only: what Number() would read as hex, binary or an exponent is a bad part.
    ['0x10, 0b11, 1e2, 5', BAD + '0x10, 0b11, 1e2'],
    ['.5, 7., +3', BAD + '+3'],
    ['   \n ', 'Add at least one roll quantity.'],
    ['', 'Add at least one roll quantity.'],
    [' , ; ', 'Add at least one roll quantity.'],
    [Array(1000).fill('1').join('\n'), 'Maximum 999 rolls per lot.'],
    [Array(1000).fill('x').join('\n'), BAD + 'x, x, x'],
  ];
  for (const [text, want] of cases) {
    if (Array.isArray(want)) assert.deepEqual([...ctx.fabricRollQuantities(text)], want, JSON.stringify(text));
    else assert.equal(thrown(() => ctx.fabricRollQuantities(text)), want, JSON.stringify(text.slice(0, 20)));
  }
  assert.equal(ctx.fabricRollQuantities(Array(999).fill('2.5').join(',')).length, 999);
});

test('numbers, status pills and places as the fabric workspace shows them', () => {
  const numbers = [[52.456, '52.46'], [1234.5, grouped.format(1234.5)], [null, '0'], [undefined, '0'], ['', '0'], [0, '0'], ['7.10', '7.1'], ['abc', '0']];
  for (const [value, want] of numbers) assert.equal(ctx.fnum(value), want, String(value));
  assert.equal(ctx.fnum(1234.5), grouped.format(1234.5));

  const pills = [
    ['used_up', '<span class="fabric-status used_up">USED UP</span>'],
    ['part_used', '<span class="fabric-status part_used">PART USED</span>'],
    [null, '<span class="fabric-status in_stock">IN STOCK</span>'],
    ['', '<span class="fabric-status in_stock">IN STOCK</span>'],
    ['x"><b>', '<span class="fabric-status x&quot;&gt;&lt;b&gt;">X&quot;&gt;&lt;B&gt;</span>'],
  ];
  for (const [status, want] of pills) assert.equal(ctx.fstatus(status), want, String(status));

  const places = [
    [{ location: 'Fabric Store', rack: 'A-03', bin: 'B12' }, 'Fabric Store · Rack A-03 · Bin B12'],
    [{ bin: 'B12' }, 'Bin B12'],
    [{ location: 'Fabric Store', rack: '' }, 'Fabric Store'],
    [{ rack: 0 }, 'Rack 0'],
    [{}, '—'],
    [null, '—'],
  ];
  for (const [roll, want] of places) assert.equal(ctx.fplace(roll), want, JSON.stringify(roll));
});

test('ledger page ranges and the digits of a scanned code', () => {
  const ranges = [
    [0, 0, 0, { first: 0, last: 0 }],
    [0, 40, 85, { first: 1, last: 40 }],
    [40, 40, 85, { first: 41, last: 80 }],
    [80, 5, 85, { first: 81, last: 85 }],
  ];
  for (const [offset, shown, total, want] of ranges) assert.deepEqual({ ...ctx.fabricRange(offset, shown, total) }, want);

  const codes = [
    ['2900000000016', '2900000000016'],
    [' 290-0000 00001 6 ', '2900000000016'],
    ['290000000001', null],
    ['29000000000160', null],
    ['', null],
    [null, null],
  ];
  for (const [text, want] of codes) assert.equal(ctx.fabricBarcodeDigits(text), want, String(text));
});

test('a roll card escapes every value and keeps the country separator when there is no country', () => {
  const card = ctx.fabricRollCard({
    fabric_code: 'FAB-<1>', roll_no: 3, fabric_name: '', barcode: '2900000000030"', status: 'reserved',
    colour: 'Navy', gsm: 180, width_value: 58, width_unit: 'in', remaining_qty: 10, unit: 'm', initial_qty: 12, used_qty: 2,
  });
  assert.match(card, /<div class="fabric-roll-code">FAB-&lt;1&gt; · Roll 3 · <\/div>/);
  assert.match(card, /<h3>Fabric<\/h3>/);
  assert.match(card, /<div class="sub">Navy · 180 GSM · 58 in<\/div>/);
  assert.match(card, /<strong>10 m<\/strong>/);
  assert.match(card, /<span>Assigned Style<\/span><strong>UNASSIGNED<\/strong>/);
  assert.match(card, /<span>Location<\/span><strong>—<\/strong>/);
  assert.match(card, /data-fopen="2900000000030&quot;">OPEN ROLL/);
  assert.match(card, /fabric-status reserved">RESERVED/);
  assert.doesNotMatch(ctx.fabricRollCard({ barcode: '1' }), /class="sub"/, 'no details line when it would be empty');
});

test('the detail card: every tile, the details line with supplier, mill and batch, or its empty text', () => {
  const card = ctx.fabricDetailCard({
    fabric_code: 'FAB-2026-0002', fabric_name: 'Stretch Denim', barcode: '2900000000047', roll_no: 4, status: 'part_used',
    remaining_qty: 48.5, initial_qty: 61.25, used_qty: 12.75, unit: 'm', assigned_style: 'H26-025M', location: 'Fabric Store',
    rack: 'D-11', lot_rolls_left: 3, lot_rolls_total: 4, colour: 'Indigo', gsm: 340, width_value: 58, width_unit: 'in',
    supplier: 'Lanka Looms', batch_lot: 'B-118',
  });
  assert.match(card, /<h3>FAB-2026-0002 · Stretch Denim<\/h3>/);
  assert.match(card, /<span class="code">2900000000047 · Roll 4<\/span>/);
  assert.match(card, /fabric-status part_used">PART USED/);
  assert.match(card, /<div class="fabric-hero-qty"><span>Remaining<\/span><strong>48.5 m<\/strong>/);
  const tiles = [...card.matchAll(/<div class="fabric-metric"><span>([^<]*)<\/span><strong>([^<]*)<\/strong><\/div>/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(tiles, [['Original', '61.25 m'], ['Used', '12.75 m'], ['Style', 'H26-025M'], ['Location', 'Fabric Store'],
    ['Rack / Bin', 'D-11 / —'], ['Lot Rolls Left', '3 / 4']]);
  assert.match(card, /<div class="fabric-spec-line">Indigo · 340 GSM · 58 in · Lanka Looms · B-118<\/div>/);
  const bare = ctx.fabricDetailCard({ barcode: '2900000000054' });
  assert.match(bare, /<h3> · Fabric<\/h3>/);
  assert.match(bare, /<div class="fabric-spec-line">No additional fabric specification<\/div>/);
  assert.match(bare, /<span>Style<\/span><strong>UNASSIGNED<\/strong>/);
  assert.match(bare, /<span>Location<\/span><strong>—<\/strong>/);
  assert.match(bare, /fabric-status in_stock">IN STOCK/);
});

test('ledger paging: NEXT during a load loads its own page, and only the latest answer is drawn, with its offset', async () => {
  const NOW = 1_800_000_000;
  const pending = [];
  const fetch = fakeFetch((call) => new Promise((resolve) => pending.push({ call, resolve })));
  const page = loadPage({ now: NOW, fetch });
  page.set('fabricState.auth', { access_token: 'fabric', refresh_token: 'r', expires_at: NOW + 3600 });
  const rowsFrom = (offset) => ({ rows: Array.from({ length: 40 }, (_, i) => ({ barcode: `roll-${offset + i + 1}` })), total: 85 });
  const settle = async () => { for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r)); };
  const answerCall = (n) => pending[n].resolve(answer(200, rowsFrom(pending[n].call.body.p_offset)));

  page.fabricLedger(true);
  await settle();
  answerCall(0);
  await settle();
  assert.equal(page.el('fPage').textContent, '1–40 of 85');
  // REFRESH asks for the first page again; NEXT is pressed before it answers.
  page.fabricLedger();
  await settle();
  page.fabricNextPage();
  await settle();
  assert.deepEqual(pending.map((p) => p.call.body.p_offset), [0, 0, 40], 'NEXT loads its page at once');
  answerCall(2);
  await settle();
  answerCall(1);
  await settle();
  assert.equal(page.el('fPage').textContent, '41–80 of 85');
  assert.equal(page.get('fabricState.rows[0].barcode'), 'roll-41', 'the rows shown are those of the range shown');
  assert.equal(page.get('fabricState.ledgerBusy'), false);
  // The next NEXT goes on to 81–85, skipping nothing.
  page.fabricNextPage();
  await settle();
  assert.equal(pending.at(-1).call.body.p_offset, 80);
});
