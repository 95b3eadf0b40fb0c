// Value rules shared by every workspace: barcodes, colour slots, style codes, colour names,
// escaping, number and date formats, shipment visibility and the default working location.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { loadPage, plain } from './page-context.mjs';

const page = loadPage();
const BAD_BARCODE = 'Invalid Quenor Global EAN-13 barcode.';

test('normalizeBarcode keeps valid EAN-13s and puts back a lost leading zero', () => {
  const cases = [
    ['4006381333931', '4006381333931'],
    ['036000291452', '0036000291452'],
    ['0 36000 29145 2', '0036000291452'],
    ['036-000-291-452', '0036000291452'],
    [' 4006381333931\n', '4006381333931'],
    ['EAN 4006381333931', '4006381333931'],
    [4006381333931, '4006381333931'],
  ];
  for (const [input, want] of cases) assert.equal(page.normalizeBarcode(input), want, `input ${JSON.stringify(input)}`);
});

test('normalizeBarcode refuses what is not a valid EAN-13', () => {
  const refused = [
    '4006381333932',   // wrong check digit
    '036000291453',    // twelve digits, zero-prefixed form not valid
    '40063813339310',  // fourteen digits
    '00400638133393',  // fourteen digits even with a leading zero
    '400638133393',    // twelve digits that only fit without the zero
    '40063813339',     // eleven digits
    '',
    null,
    undefined,
    'ABCDEFGHIJKLM',
  ];
  for (const input of refused) {
    assert.throws(() => page.normalizeBarcode(input), (e) => e.message === BAD_BARCODE, `input ${JSON.stringify(input)}`);
  }
});

test('ean13Valid needs exactly thirteen digits with the right check digit', () => {
  const cases = [
    ['4006381333931', true],
    ['0036000291452', true],
    ['5901234123457', true],
    ['4006381333930', false],
    ['400638133393', false],
    ['4006381333931 ', false],
    ['40063813339３1', false],
    ['400638133393a', false],
    [null, false],
  ];
  for (const [input, want] of cases) assert.equal(page.ean13Valid(input), want, `input ${JSON.stringify(input)}`);
});

test('manifestColourSlot reads the 10th and 11th digits as a slot from 1 to 96', () => {
  const cases = [
    ['4006381333931', 39],
    ['0036000291452', 14],
    ['2100000000113', 1],
    ['2100000019613', 96],
    ['2100000000013', 0],   // slot 00
    ['2100000009713', 0],   // slot 97
    ['2100000009913', 0],   // slot 99
    ['036000291452', 0],    // twelve digits
    ['0036-0002-9145-2', 14],
    ['4006381333932', 39],  // the check digit is not tested here
    [null, 0],
  ];
  for (const [input, want] of cases) assert.equal(page.manifestColourSlot(input), want, `input ${input}`);
});

test('styleDisplay joins only "H26-" and three digits; normalizeStyle keeps A-Z and digits', () => {
  const display = [
    ['h26-018', 'H26018'],
    ['H26-018', 'H26018'],
    ['H26-018A', 'H26-018A'],
    ['H25-018', 'H25-018'],
    ['H26-18', 'H26-18'],
    ['H26018', 'H26018'],
    [' H26-018', ' H26-018'],
    [null, ''],
  ];
  for (const [input, want] of display) assert.equal(page.styleDisplay(input), want, `styleDisplay ${input}`);
  const normal = [
    ['h26-018 a', 'H26018A'],
    ['H26 / 018-b', 'H26018B'],
    ['ä-1', '1'],
    [undefined, ''],
    [26018, '26018'],
  ];
  for (const [input, want] of normal) assert.equal(page.normalizeStyle(input), want, `normalizeStyle ${input}`);
});

// The colour names shared with quenor-cloud's tests: both sides must show and compare them alike.
const COLOUR_KEYS = JSON.parse(fs.readFileSync(new URL('../../../testdata/colour-keys.json', import.meta.url), 'utf8'));

test('colourDisplay and colourKey answer every shared colour case as the cloud does', () => {
  assert.ok(COLOUR_KEYS.cases.length > 0);
  for (const { input, display, key } of COLOUR_KEYS.cases) {
    assert.equal(page.colourDisplay(input), display, `colourDisplay ${JSON.stringify(input)}`);
    assert.equal(page.colourKey(input), key, `colourKey ${JSON.stringify(input)}`);
  }
  // Values that are no text at all.
  for (const [input, want] of [[null, ''], [undefined, ''], [0, '0'], ['\tNavy\n\nBlue\r\n', 'Navy Blue']]) {
    assert.equal(page.colourDisplay(input), want, `colourDisplay ${JSON.stringify(input)}`);
  }
  assert.notEqual(page.colourKey('Navy Blue'), page.colourKey('NavyBlue'));
});

test('esc makes text safe for markup', () => {
  const cases = [
    [null, ''],
    [undefined, ''],
    [0, '0'],
    [`<b class="x">Tom's & Co</b>`, '&lt;b class=&quot;x&quot;&gt;Tom&#39;s &amp; Co&lt;/b&gt;'],
    ['&amp;', '&amp;amp;'],
  ];
  for (const [input, want] of cases) assert.equal(page.esc(input), want, `esc ${input}`);
});

test('fmt, money and dt: missing values and locale formats', () => {
  for (const input of [null, undefined, '', 0, '0']) assert.equal(page.fmt(input), '0', `fmt ${JSON.stringify(input)}`);
  assert.equal(page.fmt('abc'), 'NaN');
  assert.match(page.fmt('1234.56789'), /^1\D?234\D568$/);
  assert.match(page.fmt(1234567), /^1\D?234\D?567$/);
  assert.match(page.money(undefined), /0\D00/);
  assert.match(page.money(1234.5, 'USD'), /1\D?234\D50/);
  assert.equal(page.money(5, null), page.money(5, 'CAD'));
  for (const input of [null, undefined, '', 0]) assert.equal(page.dt(input), '—', `dt ${JSON.stringify(input)}`);
  assert.match(page.dt('2026-09-18T10:11:12Z'), /2026/);
});

test('shipmentMetaVisible shows shipments with pieces expected, received or extra', () => {
  const cases = [
    [null, false],
    [{ expected: 0, received: 0, over: 0, line_count: 5 }, false],
    [{ line_count: 1 }, true],
    [{ line_count: 0 }, false],
    [{}, false],
    [{ over: 0, over_qty: 3 }, false],
    [{ over: null, over_qty: 3 }, true],
    [{ over_qty: 3 }, true],
    [{ expected: '4' }, true],
    [{ received: 2, line_count: 0 }, true],
    [{ expected: '', received: null, over: 0, line_count: 9 }, false],
    [{ expected: null, received: null, over: null, over_qty: null, line_count: 2 }, true],
  ];
  for (const [input, want] of cases) assert.equal(page.shipmentMetaVisible(input), want, JSON.stringify(input));
});

test('defaultWarehouse prefers the default unless it is a shipping facility', () => {
  const ship = { id: 'L1', name: 'Colombo Facility', type: 'shipping_facility' };
  const store = { id: 'L2', name: 'Toronto Store', type: 'store' };
  const wh = { id: 'L3', name: 'Mississauga Warehouse', location_type: 'warehouse' };
  const untyped = { id: 'L4', name: 'Back Room' };
  const cases = [
    ['default store kept', { locations: [ship, wh, store], default_location_id: 'L2' }, 'L2'],
    ['shipping default passed over for the first warehouse', { locations: [ship, store, wh], default_location_id: 'L1' }, 'L3'],
    ['no warehouse: the shipping default after all', { locations: [store, ship], default_location_id: 'L1' }, 'L1'],
    ['no default: the first warehouse', { locations: [store, wh], default_location_id: null }, 'L3'],
    ['no default, no warehouse: the first', { locations: [store, ship] }, 'L2'],
    ['untyped default passes the type test', { locations: [wh, untyped], default_location_id: 'L4' }, 'L4'],
    ['numeric ids compare with text ids', { locations: [{ id: 7, type: 'store' }, wh], default_location_id: '7' }, 7],
    ['`type` wins over location_type', { locations: [{ id: 'L5', type: 'store', location_type: 'warehouse' }, wh] }, 'L3'],
  ];
  for (const [name, ctx, want] of cases) {
    page.set('signinState.context', ctx);
    assert.equal(page.defaultWarehouse().id, want, name);
  }
  for (const ctx of [null, {}, { locations: [] }]) {
    page.set('signinState.context', ctx);
    assert.equal(page.defaultWarehouse(), null, JSON.stringify(ctx));
  }
});

test('the company domain shown in sign-in texts comes from the website setting', () => {
  assert.equal(page.get('COMPANY_DOMAIN'), 'quenorglobal.test');
  const cases = [
    ['https://www.quenorglobal.com', 'quenorglobal.com'],
    ['https://quenorglobal.com/', 'quenorglobal.com'],
    ['http://shop.quenorglobal.com:8080/path', 'shop.quenorglobal.com'],
    ['quenorglobal.com/x', 'quenorglobal.com'],
  ];
  for (const [input, want] of cases) assert.equal(page.websiteDomain(input), want, input);
  assert.deepEqual(plain(page.get('FORGOT_PASSWORD_URL')), 'https://www.quenorglobal.test/forgot-password.html');
});

test('plainDecimal reads typed quantities as plain decimal digits only', () => {
  const cases = [
    ['12', 12], [' 2.9 ', 2.9], ['.5', 0.5], ['7.', 7], ['0', 0], ['007', 7],
    ['0x10', NaN], ['0b11', NaN], ['0o7', NaN], ['1e2', NaN], ['1E1', NaN], ['Infinity', NaN], ['-3', NaN],
    ['+3', NaN], ['', NaN], ['  ', NaN], ['1 2', NaN], ['1,5', NaN], ['٣', NaN], [null, NaN], [undefined, NaN],
  ];
  for (const [typed, want] of cases) assert.ok(Object.is(page.plainDecimal(typed), want), `${JSON.stringify(typed)} gives ${page.plainDecimal(typed)}`);
  // The removal prompts round a plain decimal down and read nothing else as a quantity.
  for (const read of [page.typedRemovalQty, page.invTypedRemoval]) {
    assert.deepEqual(['2.9', ' 3 ', '0x2', '1e1', ''].map((t) => read(t)), [2, 3, NaN, NaN, NaN]);
  }
});
