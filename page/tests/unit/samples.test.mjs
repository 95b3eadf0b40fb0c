// SAMPLES page rules that need no browser: the quantity an add sends, the code a scan sends,
// and the label of a sample stage.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPage } from './page-context.mjs';

test('Sample Qty: blank, 0, negatives and text add 1; more than 999 adds 999; a fraction adds its whole part', () => {
  const ctx = loadPage();
  const cases = [['', 1], ['0', 1], ['-5', 1], ['abc', 1], ['1', 1], ['2.7', 2], [' 12 ', 12], ['999', 999], ['1000', 999],
    // Exponent form counts by its value, as if typed in full, never by its first digit.
    ['1e9', 999], ['5e1', 50], ['2.5E1', 25], ['1e-3', 1]];
  for (const [typed, want] of cases) assert.equal(ctx.sampleAddQty(typed), want, JSON.stringify(typed));
});

test('a sample scan sends 13 digits: a lost leading zero is put back, anything else invalid is refused', () => {
  const ctx = loadPage();
  const cases = [
    ['4006381333931', '4006381333931'],
    [' 4006381-333931 ', '4006381333931'],
    ['036000291452', '0036000291452'],
    ['4006381333932', null],
    ['12345678901', null],
    ['00036000291452', null],
    ['', null],
  ];
  for (const [typed, want] of cases) assert.equal(ctx.sampleScanCode(typed), want, typed);
});

test('the stage label: fit and pre-production by name, any other stage a development sample', () => {
  const ctx = loadPage();
  const cases = [['fit', 'Fit Sample'], ['pre_production', 'Pre Production Sample'], ['development', 'Development Sample'],
    ['', 'Development Sample'], [null, 'Development Sample'], ['FIT', 'Development Sample']];
  for (const [stage, label] of cases) assert.equal(ctx.sampleStageLabel(stage), label, String(stage));
});
