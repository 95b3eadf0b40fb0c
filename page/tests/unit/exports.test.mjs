// Manifest files built by the page: the manifest CSV, the Shopify product CSV and their sample
// counterparts byte for byte on small fixtures, the values they are made of, the downloads'
// names and status lines, and the Excel download's one renewal on 401 and its button.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs';
import { loadPage, fakeFetch, FakeElement } from './page-context.mjs';

const NOW = 1_800_000_000;
const BOM = '\uFEFF';

/** The page with a buyer signed in (`buyer` null for a buyer without a name) and files caught. */
function exportPage({ buyer = 'Nordwind Apparel', fetch } = {}) {
  const ctx = loadPage({ now: NOW, fetch });
  ctx.Blob = Blob;
  ctx.set('signinState.context', buyer === null ? {} : { client_name: buyer });
  ctx.set('signinState.auth', { access_token: 'old', refresh_token: 'refresh', expires_at: NOW + 3600 });
  ctx.saved = [];
  ctx.__vantleMobileSaveV370 = (blob, name) => {
    ctx.saved.push({ blob, name });
    return Promise.resolve(true);
  };
  return ctx;
}

/** A production manifest line. */
function line(style, colour, size, barcode, counts = {}) {
  return { style_code: style, colour, size, barcode, ...counts };
}

/** A file text as its rows (after the byte-order mark), split on line feeds. */
function rowsOf(text) {
  assert.ok(text.startsWith(BOM), 'the file begins with the byte-order mark');
  return text.slice(1).split('\n');
}

test('exported style codes, handles, size ranks and the export date', () => {
  const ctx = exportPage({ buyer: 'Ab C' });
  const styles = [
    ['H26018', 'H26-018'], ['h26_025m', 'H26-025M'], [' h26 025 ', 'H26-025'], ['H26-018', 'H26-018'],
    ['MC010', 'MC010'], ['H26--018', 'H26--018'], ['H26018MM', 'H26018MM'], ['H2601', 'H2601'], [null, ''],
  ];
  for (const [code, want] of styles) assert.equal(ctx.exportStyleCode(code), want, String(code));
  assert.equal(ctx.exportHandle('H26018'), 'ab-c-h26-018');
  assert.equal(ctx.exportHandle('MC 010!', ' -Ça va- '), 'a-va-mc-010');
  const sizes = [['XXS', 0], ['m', 3], ['XXXXXL', 9], ['One Size', 999], [' M', 999], ['', 999]];
  for (const [size, rank] of sizes) assert.equal(ctx.exportSizeRank(size), rank, size);
  assert.equal(ctx.quenorglobalExportDate(new Date(2026, 2, 7, 23, 59)), '2026-03-07');
  assert.equal(ctx.quenorglobalExportDate(new Date(2026, 11, 31, 0, 0)), '2026-12-31');
});

test('a CSV cell is quoted only when it holds a quote, comma, line feed or carriage return', () => {
  const ctx = exportPage();
  const cells = [
    [null, ''], [undefined, ''], [0, '0'], [12.5, '12.5'], ['plain', 'plain'], ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'], ['two\nlines', '"two\nlines"'], ['cr\r', '"cr\r"'],
    ['=1+1', '=1+1'], ['+cmd', '+cmd'], ['=HYPERLINK("x")', '"=HYPERLINK(""x"")"'],
  ];
  for (const [value, want] of cells) assert.equal(ctx.csvCell(value), want, JSON.stringify(value));
});

test('the manifest CSV is byte-exact: sizes in scale order, an unknown size last, counts and print quantity', () => {
  const ctx = exportPage();
  const detail = {
    id: 's1', reference: 'SL-2026-0007', origin: 'Sri Lanka', status: 'receiving',
    rows: [
      line('H26018', 'Navy', 'L', '2100000070105', { expected: 4, received: 4 }),
      line('H26018', 'Navy', 'One Size', '2100000070999', { expected: 1 }),
      line('H26018', 'Navy', 'S', '2100000070303', { expected: 5, received: 7 }),
      line('H26018', 'Navy', 'XXXL', '2100000070709', { expected: 2, received: 0, missing: 0, over: 3 }),
    ],
  };
  const before = JSON.stringify(detail.rows);
  assert.equal(ctx.makeManifestCsv(detail), BOM + [
    'Shipment Reference,Origin,Status,Style,Colour,Size,SKU / Barcode,Garment Qty,Print Qty (+3),Received,Missing,Extra',
    'SL-2026-0007,Sri Lanka,RECEIVING,H26-018,Navy,S,2100000070303,5,8,7,0,2',
    'SL-2026-0007,Sri Lanka,RECEIVING,H26-018,Navy,L,2100000070105,4,7,4,0,0',
    'SL-2026-0007,Sri Lanka,RECEIVING,H26-018,Navy,XXXL,2100000070709,2,5,0,0,3',
    'SL-2026-0007,Sri Lanka,RECEIVING,H26-018,Navy,One Size,2100000070999,1,4,0,1,0',
  ].join('\n'));
  assert.equal(JSON.stringify(detail.rows), before, 'the detail\'s own line list is not reordered');
});

test('manifest counts: the fallbacks of garment quantity, missing and extra; a 0 is a value', () => {
  const ctx = exportPage();
  // [line counts, Garment Qty, Print Qty, Received, Missing, Extra]
  const cases = [
    [{ expected: 5, received: 7 }, 5, 8, 7, 0, 2],
    [{ expected: 5, received: 2 }, 5, 8, 2, 3, 0],
    [{ quantity: 4 }, 4, 7, 0, 4, 0],
    [{ qty: 3, received: 1 }, 3, 6, 1, 2, 0],
    [{ expected: null, quantity: 6 }, 6, 9, 0, 6, 0],
    [{ expected: 0, quantity: 6 }, 0, 3, 0, 0, 0],
    [{}, 0, 3, 0, 0, 0],
    [{ expected: 5, received: 7, missing: 0, over: null, extra: 9 }, 5, 8, 7, 0, 9],
    [{ expected: 5, received: 7, over: 0, extra: 9 }, 5, 8, 7, 0, 0],
    [{ expected: 2, received: 1, missing: 0 }, 2, 5, 1, 0, 0],
  ];
  for (const [counts, ...want] of cases) {
    const rows = rowsOf(ctx.makeManifestCsv({ reference: 'R', rows: [line('MC010', 'Red', 'M', '1', counts)] }));
    assert.deepEqual(rows[1].split(',').slice(7).map(Number), want, JSON.stringify(counts));
  }
});

test('a shipment without reference, origin or status exports DRAFT, an empty origin and BUILDING', () => {
  const ctx = exportPage();
  const detail = { origin_country: '', rows: [line('MC010', 'Red', 'M', '2100000010101', { expected: 1 })] };
  assert.equal(rowsOf(ctx.makeManifestCsv(detail))[1], 'DRAFT,,BUILDING,MC010,Red,M,2100000010101,1,4,0,1,0');
  assert.equal(rowsOf(ctx.makeManifestCsv({ ...detail, origin_country: 'Bangladesh' }))[1].split(',')[1], 'Bangladesh');
  const shopify = rowsOf(ctx.makeShopifyCsv(detail))[1];
  assert.match(shopify, /Imported from Quenor Global shipment QUENOR-GLOBAL-MANIFEST\./);
  assert.match(shopify, /"Nordwind Apparel,Quenor-Global,Shipment,QUENOR-GLOBAL-MANIFEST"/);
});

test('two colours of one style give one Shopify product with two variants, byte-exact', () => {
  const ctx = exportPage();
  const detail = {
    reference: 'SL-2026-0007', origin: 'Sri Lanka',
    rows: [
      line('H26018', 'White', 'M', '2100000080202', { expected: 3 }),
      line('H26018', 'Black', 'M', '2100000010204', { expected: 2 }),
    ],
  };
  assert.equal(ctx.makeShopifyCsv(detail), BOM + [
    'Title,URL handle,Description,Vendor,Type,Tags,Published on online store,Status,SKU,Barcode,Option1 name,' +
      'Option1 value,Option2 name,Option2 value,Price,Charge tax,Inventory tracker,Continue selling when out of stock,' +
      'Requires shipping,Fulfillment service,Collection',
    'Nordwind Apparel H26-018,nordwind-apparel-h26-018,Nordwind Apparel H26-018. Imported from Quenor Global shipment ' +
      'SL-2026-0007.,Nordwind Apparel,,"Nordwind Apparel,Quenor-Global,Sri-Lanka,SL-2026-0007",false,draft,' +
      '2100000010204,2100000010204,Color,Black,Size,M,,true,shopify,deny,true,manual,Nordwind Apparel',
    ',nordwind-apparel-h26-018,,,,,false,draft,2100000080202,2100000080202,Color,White,Size,M,,true,shopify,deny,true,manual,',
  ].join('\n'));
});

test('a buyer without a name is "Buyer" in titles and tags and "buyer" in handles', () => {
  const ctx = exportPage({ buyer: null });
  const rows = rowsOf(ctx.makeShopifyCsv({ reference: 'R 1', rows: [line('MC010', 'Red', 'M', '1')] }));
  assert.equal(rows[1], 'Buyer MC010,buyer-mc010,Buyer MC010. Imported from Quenor Global shipment R 1.,Buyer,,' +
    '"Buyer,Quenor-Global,Shipment,R-1",false,draft,1,1,Color,Red,Size,M,,true,shopify,deny,true,manual,Buyer');
  const sample = rowsOf(ctx.makeSampleShopifyCsvV352({ rows: [{ style_code: 'MC010', colour: 'Red', size: 'M', barcode: '1' }] }));
  assert.match(sample[1], /^Buyer MC010 SAMPLE,buyer-mc010-sample,/);
  assert.match(sample[1], /,Buyer Samples$/);
});

test('commas, quotes and line feeds in names are quoted in every CSV; a value beginning with "=" stays as typed', () => {
  const ctx = exportPage({ buyer: 'Nord, "Wind"' });
  const rows = [line('H26018', 'Navy, Deep', 'M', '=1+1', { expected: 1 }), line('MC010', '=HYPERLINK("x")', 'S', '+cmd', { expected: 1 })];
  const detail = { reference: 'SL "7"\nB', origin: 'Sri Lanka', status: 'dispatched', rows };
  const manifest = rowsOf(ctx.makeManifestCsv(detail)).join('\n');
  assert.equal(manifest, [
    'Shipment Reference,Origin,Status,Style,Colour,Size,SKU / Barcode,Garment Qty,Print Qty (+3),Received,Missing,Extra',
    '"SL ""7""\nB",Sri Lanka,DISPATCHED,H26-018,"Navy, Deep",M,=1+1,1,4,0,1,0',
    '"SL ""7""\nB",Sri Lanka,DISPATCHED,MC010,"=HYPERLINK(""x"")",S,+cmd,1,4,0,1,0',
  ].join('\n'));
  const shopify = ctx.makeShopifyCsv(detail);
  assert.ok(shopify.includes('\n"Nord, ""Wind"" H26-018",nord-wind-h26-018,'));
  assert.ok(shopify.includes('"Nord, ""Wind"",Quenor-Global,Sri-Lanka,SL-""7""-B"'), 'tags: white space runs made "-"');
  assert.ok(shopify.includes(',"Navy, Deep",'));
  const sampleDetail = { reference: 'S,1', rows: [{ style_code: 'MC010', colour: 'A "B"', size: 'M', barcode: '=2', quantity: 1 }] };
  assert.ok(ctx.makeSampleManifestCsvV352(sampleDetail).includes('"S,1",,SAMPLE,DISPATCHED,MC010,"A ""B""",,Sample,,M,=2,1'));
  assert.ok(ctx.makeSampleShopifyCsvV352(sampleDetail).includes(',"A ""B""",Sample Stage,Sample,Size,M,'));
  // Line feeds only: no carriage return anywhere, no line end after the last row.
  for (const text of [ctx.makeManifestCsv(detail), shopify]) {
    assert.ok(!text.includes('\r'));
    assert.ok(!text.endsWith('\n'));
  }
});

test('lines sort by the locale\'s collation, not by character codes, and full ties keep the cloud\'s order', () => {
  const ctx = exportPage();
  const rows = [
    line('MC010', 'Éclair', 'M', '3', { expected: 1, tie: 'a' }),
    line('mc010', 'apple', 'M', '9'),
    line('MC010', 'Fig', 'M', '1'),
    line('MC010', 'Banana', 'M', '5'),
    line('MC010', 'Éclair', 'M', '3', { expected: 1, tie: 'b' }),
    line('H26018', 'Zinc', 'XL', '7'),
  ];
  const sorted = ctx.exportRows({ rows }).map((r) => `${r.colour}${r.tie ? ':' + r.tie : ''}`);
  assert.deepEqual(sorted, ['Zinc', 'apple', 'Banana', 'Éclair:a', 'Éclair:b', 'Fig']);
  assert.deepEqual(rows.map((r) => r.barcode), ['3', '9', '1', '5', '3', '7'], 'the detail keeps its order');
  const samples = [
    { style_code: 'MC010', sample_stage: 'pre_production', size: 'S', barcode: '1' },
    { style_code: 'MC010', sample_stage: 'fit', size: 'XL', barcode: '2' },
    { style_code: 'MC010', sample_stage: 'fit', size: 'XS', barcode: '3' },
    { style_code: 'MC010', sample_stage: 'development', size: 'M', barcode: '4' },
  ];
  assert.deepEqual(ctx.exportSampleRows({ rows: samples }).map((r) => r.barcode), ['4', '3', '2', '1']);
});

// The line order shared with the cloud's workbook: every case of the one table both read.
const EXPORT_ORDER = JSON.parse(fs.readFileSync(new URL('../../../testdata/export-order.json', import.meta.url), 'utf8'));

test('manifest lines come in the order of the table the workbook is tested against too', () => {
  const ctx = exportPage();
  assert.ok(EXPORT_ORDER.cases.length >= 4);
  for (const c of EXPORT_ORDER.cases) {
    const rows = c.lines.map((l, index) => ({ ...l, index }));
    assert.deepEqual(ctx.exportRows({ rows }).map((r) => r.index), c.order, c.name);
  }
});

test('the sample manifest CSV is byte-exact: slot 7 written as 7, stage and SKU fallbacks', () => {
  const ctx = exportPage();
  const detail = {
    reference: 'SMP-SL-2026-0002', origin: 'Sri Lanka', status: 'dispatched',
    rows: [
      { style_code: 'H26025M', colour: 'Navy', colour_slot: 7, sample_stage: 'fit', sample_label: 'Fit Sample',
        sample_stage_code: 'FIT', size: 'M', barcode: '2410000070309', quantity: 2 },
      { style_code: 'H26025M', colour: 'Navy', colour_slot: '07', sample_stage: 'development', size: 'S',
        sample_sku: 'SKU-OLD-1', quantity: 0 },
      { style_code: 'H26025M', colour: '', colour_slot: 0, size: 'L', barcode: '2410000000104' },
    ],
  };
  assert.equal(ctx.makeSampleManifestCsvV352(detail), BOM + [
    'Shipment Reference,Origin,Type,Status,Style,Colour,Colour Slot,Sample Stage,Stage Code,Size,SKU / Barcode,Sample Qty',
    'SMP-SL-2026-0002,Sri Lanka,SAMPLE,DISPATCHED,H26-025M,,,Sample,,L,2410000000104,0',
    'SMP-SL-2026-0002,Sri Lanka,SAMPLE,DISPATCHED,H26-025M,Navy,7,development,,S,SKU-OLD-1,0',
    'SMP-SL-2026-0002,Sri Lanka,SAMPLE,DISPATCHED,H26-025M,Navy,7,Fit Sample,FIT,M,2410000070309,2',
  ].join('\n'));
  const bare = rowsOf(ctx.makeSampleManifestCsvV352({ rows: [detail.rows[0]] }));
  assert.equal(bare[1].split(',').slice(0, 4).join(','), 'SAMPLE,,SAMPLE,DISPATCHED');
});

test('the sample Shopify CSV is byte-exact: one "-sample" product per style, stage and size as options', () => {
  const ctx = exportPage();
  const detail = {
    reference: 'SMP 0002', origin: 'Sri  Lanka',
    rows: [
      { style_code: 'H26025M', colour: 'Navy', colour_slot: 7, sample_stage: 'fit', sample_label: 'Fit Sample', size: 'M', barcode: '2410000070309', quantity: 2 },
      { style_code: 'H26025M', colour: 'Navy', colour_slot: 7, sample_stage: 'development', sample_label: 'Development Sample', size: 'M', barcode: '2310000070303', quantity: 1 },
    ],
  };
  assert.equal(ctx.makeSampleShopifyCsvV352(detail), BOM + [
    'Title,URL handle,Description,Vendor,Type,Tags,Published on online store,Status,SKU,Barcode,Option1 name,' +
      'Option1 value,Option2 name,Option2 value,Option3 name,Option3 value,Price,Charge tax,Inventory tracker,' +
      'Continue selling when out of stock,Requires shipping,Fulfillment service,Collection',
    'Nordwind Apparel H26-025M SAMPLE,nordwind-apparel-h26-025m-sample,Nordwind Apparel H26-025M sample record. ' +
      'Imported from Quenor Global sample shipment SMP 0002. Not sellable inventory.,Nordwind Apparel,Sample,' +
      '"Nordwind Apparel,SAMPLE,Quenor-Global,Sri-Lanka,SMP-0002",false,draft,2310000070303,2310000070303,Color,Navy,' +
      'Sample Stage,Development Sample,Size,M,,true,shopify,deny,true,manual,Nordwind Apparel Samples',
    ',nordwind-apparel-h26-025m-sample,,,,,false,draft,2410000070309,2410000070309,Color,Navy,Sample Stage,Fit Sample,' +
      'Size,M,,true,shopify,deny,true,manual,',
  ].join('\n'));
  const tags = rowsOf(ctx.makeSampleShopifyCsvV352({ rows: detail.rows }))[1];
  assert.ok(tags.includes('"Nordwind Apparel,SAMPLE,Quenor-Global,Sample-Shipment,QUENOR-GLOBAL-SAMPLE"'));
});

// The column list of Shopify's current product import template (product_template.csv), in order.
const SHOPIFY_TEMPLATE_COLUMNS = ['Title', 'URL handle', 'Description', 'Vendor', 'Product category', 'Type', 'Tags',
  'Published on online store', 'Status', 'SKU', 'Barcode', 'Option1 name', 'Option1 value', 'Option1 Linked To',
  'Option2 name', 'Option2 value', 'Option2 Linked To', 'Option3 name', 'Option3 value', 'Option3 Linked To', 'Price',
  'Compare-at price', 'Cost per item', 'Charge tax', 'Tax code', 'Unit price total measure',
  'Unit price total measure unit', 'Unit price base measure', 'Unit price base measure unit', 'Inventory tracker',
  'Inventory quantity', 'Continue selling when out of stock', 'Weight value (grams)', 'Weight unit for display',
  'Requires shipping', 'Fulfillment service', 'Product image URL', 'Image position', 'Image alt text',
  'Variant image URL', 'Gift card', 'SEO title', 'SEO description'];

test('the Shopify headers use the import template\'s column names in its order; only Collection is our own', () => {
  const ctx = exportPage();
  const one = { rows: [{ style_code: 'MC010', colour: 'Red', size: 'M', barcode: '1' }] };
  for (const text of [ctx.makeShopifyCsv(one), ctx.makeSampleShopifyCsvV352(one)]) {
    const header = rowsOf(text)[0].split(',');
    const ours = header.filter((name) => SHOPIFY_TEMPLATE_COLUMNS.includes(name));
    assert.deepEqual(header.filter((name) => !ours.includes(name)), ['Collection']);
    const positions = ours.map((name) => SHOPIFY_TEMPLATE_COLUMNS.indexOf(name));
    assert.deepEqual(positions, [...positions].sort((a, b) => a - b), 'same relative order as the template');
    assert.ok(!header.includes('Inventory quantity'), 'no quantity column: stock is loaded per location after receiving');
  }
});

test('the CSV downloads hand the file over under its dated name and say so; a detail without lines does nothing', async () => {
  const ctx = exportPage();
  const date = ctx.quenorglobalExportDate();
  const production = { reference: 'R', rows: [line('MC010', 'Red', 'M', '1', { expected: 1 })] };
  const sample = { reference: 'S', rows: [{ style_code: 'MC010', colour: 'Red', size: 'M', barcode: '1', quantity: 1 }] };
  const cases = [
    ['downloadManifestCsv', production, `Quenor-Global-Inventory-${date}.csv`, 'shipStatus',
      `Downloaded Quenor-Global-Inventory-${date}.csv · operational shipment manifest.`, 'makeManifestCsv'],
    ['downloadShopify', production, `Quenor-Global-Inventory-${date}-Shopify.csv`, 'shipStatus',
      `Downloaded Quenor-Global-Inventory-${date}-Shopify.csv. Shopify product CSV omits inventory quantity by design. ` +
      'Use Shopify\'s location-specific inventory CSV only after Canada receiving.', 'makeShopifyCsv'],
    ['downloadSampleManifestCsvV352', sample, `Quenor-Global-Inventory-${date}-Sample.csv`, 'iScanStatus',
      `Downloaded Quenor-Global-Inventory-${date}-Sample.csv · SAMPLE tracking only.`, 'makeSampleManifestCsvV352'],
    ['downloadSampleShopifyV352', sample, `Quenor-Global-Inventory-${date}-Sample-Shopify.csv`, 'iScanStatus',
      `Downloaded Quenor-Global-Inventory-${date}-Sample-Shopify.csv · Shopify status DRAFT · inventory quantity omitted.`,
      'makeSampleShopifyCsvV352'],
  ];
  for (const [download, detail, name, status, message, make] of cases) {
    ctx.el(status).textContent = 'before';
    ctx.el(status).className = 'status';
    ctx[download]({ ...detail, rows: [] });
    ctx[download]({ reference: 'R' });
    assert.equal(ctx.saved.length, 0, `${download} without lines`);
    assert.equal(ctx.el(status).textContent, 'before');
    ctx[download](detail);
    assert.equal(ctx.saved.length, 1, download);
    const [{ blob, name: savedName }] = ctx.saved.splice(0);
    assert.equal(savedName, name);
    assert.equal(blob.type, 'text/csv;charset=utf-8');
    const bytes = Buffer.from(await blob.arrayBuffer());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'UTF-8 byte-order mark');
    assert.equal(bytes.toString('utf8'), ctx[make](detail));
    assert.equal(ctx.el(status).textContent, message);
    assert.equal(ctx.el(status).className, 'status ok');
  }
});

/** A stand-in answer of the workbook function. */
function workbookAnswer(status, body, type = 'application/json') {
  const bytes = typeof body === 'string' ? body : JSON.stringify(body);
  return { status, ok: status >= 200 && status <= 299, text: async () => bytes, blob: async () => new Blob([bytes], { type }) };
}

const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

test('the Excel download renews the session once on 401, saves the workbook as sent and gives the button back', async () => {
  let ctx;
  const seen = [];
  const fetch = fakeFetch((call, index) => {
    if (call.path.startsWith('/auth/v1/token')) return workbookAnswer(200, { access_token: 'new', refresh_token: 'r2', expires_in: 3600 });
    const button = ctx.el('exportConfirmedXlsx');
    seen.push([call.headers.Authorization, button.disabled, button.textContent, ctx.el('shipStatus').className, ctx.el('shipStatus').textContent]);
    return index === 0 ? workbookAnswer(401, { message: 'JWT expired' }) : workbookAnswer(200, 'PK-workbook-bytes', XLSX_TYPE);
  });
  ctx = exportPage({ fetch });
  const button = ctx.el('exportConfirmedXlsx');
  button.textContent = 'EXCEL .XLSX';
  await ctx.downloadManifestXlsx({ id: 'ship-9', rows: [] }, button);
  assert.deepEqual(fetch.calls.map((c) => c.path), ['/functions/v1/quenor-vantle-manifest-export-v343', '/auth/v1/token?grant_type=refresh_token',
    '/functions/v1/quenor-vantle-manifest-export-v343']);
  const first = fetch.calls[0];
  assert.deepEqual(first.body, { shipment_id: 'ship-9' });
  assert.equal(first.method, 'POST');
  assert.equal(first.cache, 'no-store');
  assert.equal(first.headers['Content-Type'], 'application/json');
  assert.equal(first.headers.apikey, 'sb_publishable_test_key_0123456789abcdefghijklm');
  const building = ['BUILDING EXCEL…', 'status warn', 'Building the Excel manifest securely from the live cloud shipment…'];
  assert.deepEqual(seen, [['Bearer old', true, ...building], ['Bearer new', true, ...building]]);
  const [{ blob, name }] = ctx.saved;
  assert.equal(name, `Quenor-Global-Inventory-${ctx.quenorglobalExportDate()}.xlsx`);
  assert.equal(blob.type, XLSX_TYPE);
  assert.equal(await blob.text(), 'PK-workbook-bytes');
  assert.equal(ctx.el('shipStatus').textContent, `Downloaded ${name} · Summary + Manifest + Shopify Preview sheets.`);
  assert.equal(ctx.el('shipStatus').className, 'status ok');
  assert.deepEqual([button.disabled, button.textContent], [false, 'EXCEL .XLSX']);
});

test('Excel failures are shown in the bad style and the button is always given back', async () => {
  const cases = [
    // [name, answers of the workbook function in turn, message]
    ['a second 401', [workbookAnswer(401, { message: 'JWT expired' }), workbookAnswer(401, { message: 'JWT expired' })], 'Excel export failed.'],
    ['the server\'s error', [workbookAnswer(404, { error: 'Shipment not found.' })], 'Shipment not found.'],
    ['an answer that is not JSON', [workbookAnswer(500, '<html>oops</html>')], 'Excel export failed.'],
    ['a JSON answer without error', [workbookAnswer(403, { message: 'no' })], 'Excel export failed.'],
    ['a network failure', [new TypeError('Failed to fetch')], 'Failed to fetch'],
  ];
  for (const [name, answers, message] of cases) {
    const replies = [...answers];
    const fetch = fakeFetch((call) => (call.path.startsWith('/auth/')
      ? workbookAnswer(200, { access_token: 'new', refresh_token: 'r2' })
      : replies.shift()));
    const ctx = exportPage({ fetch });
    const button = new FakeElement('btn');
    button.textContent = 'EXCEL .XLSX';
    await ctx.downloadManifestXlsx({ id: 7 }, button);
    assert.equal(ctx.el('shipStatus').textContent, message, name);
    assert.equal(ctx.el('shipStatus').className, 'status bad', name);
    assert.deepEqual([button.disabled, button.textContent], [false, 'EXCEL .XLSX'], name);
    assert.equal(ctx.saved.length, 0, name);
    assert.equal(replies.length, 0, `${name}: every answer was asked for`);
  }
  const signedOut = exportPage({ fetch: fakeFetch(() => { throw new Error('no request expected'); }) });
  signedOut.set('signinState.auth', null);
  await signedOut.downloadManifestXlsx({ id: 7 }, null);
  assert.deepEqual([signedOut.el('shipStatus').textContent, signedOut.el('shipStatus').className], ['Sign in first.', 'status bad']);
  const noId = exportPage({ fetch: fakeFetch(() => { throw new Error('no request expected'); }) });
  await noId.downloadManifestXlsx({ rows: [{}] }, null);
  assert.equal(noId.el('shipStatus').textContent, '');
});
