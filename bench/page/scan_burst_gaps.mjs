#!/usr/bin/env node
// How far apart a keyboard-wedge scanner's keys reach the page, on an idle and on a loaded PC:
// the figures behind the burst router's bound (SCAN_BURST_MEAN_GAP_MS in page/src/core/scan_burst.js).
// A scanner sends 13 digits and Enter 0 to 20 ms apart; the page stamps each key as it arrives.
// For every burst it prints the average gap from the first digit to the Enter (what the router
// judges) and the longest single gap. "Loaded" runs busy loops on every core while scanning.
// A person is not measured here; published keystroke studies put even fast typists' digit entry
// at well over 100 ms a key on average.
//
// Usage: node bench/page/scan_burst_gaps.mjs [bursts]     (default 30 per condition)
import os from 'node:os';
import { spawn } from 'node:child_process';
import { launchBrowser, buildPageHtml, servePage } from '../../page/tests/e2e/harness.mjs';

const bursts = Number(process.argv[2]) || 30;
const CODE = '4006381333931';

const browser = await launchBrowser(null);
const server = await servePage(null, buildPageHtml({ backendUrl: 'http://127.0.0.1:9' }));
const context = await browser.newContext();
await context.route((u) => u.pathname !== '/', (route) => route.abort());
const page = await context.newPage();
await page.goto(server.url);
await page.waitForSelector('body[data-boot="done"]');
await page.evaluate(() => {
  window.__keys = [];
  window.addEventListener('keydown', (e) => window.__keys.push(e.timeStamp), true);
});
const cdp = await context.newCDPSession(page);

/** One scanner burst, keys stamped by the page on arrival; gives [average gap, longest gap]. */
async function burst() {
  await page.evaluate(() => { window.__keys = []; });
  for (const ch of [...CODE, '\r']) {
    const k = ch === '\r'
      ? { key: 'Enter', code: 'Enter', text: '\r', windowsVirtualKeyCode: 13 }
      : { key: ch, code: `Digit${ch}`, text: ch, windowsVirtualKeyCode: ch.charCodeAt(0) };
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...k });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: k.key, code: k.code, windowsVirtualKeyCode: k.windowsVirtualKeyCode });
    await new Promise((r) => setTimeout(r, Math.random() * 20));
  }
  const stamps = await page.evaluate(() => window.__keys);
  const gaps = stamps.slice(1).map((t, i) => t - stamps[i]);
  return [(stamps.at(-1) - stamps[0]) / CODE.length, Math.max(...gaps)];
}

/** Runs the bursts and prints the figures of one condition. */
async function measure(name) {
  const means = [];
  const longest = [];
  for (let i = 0; i < bursts; i++) {
    const [mean, max] = await burst();
    means.push(mean);
    longest.push(max);
  }
  means.sort((a, b) => a - b);
  longest.sort((a, b) => a - b);
  const at = (list, q) => list[Math.min(list.length - 1, Math.floor(q * list.length))].toFixed(1);
  console.log(`${name.padEnd(7)} average gap per key: median ${at(means, 0.5)} ms, 95% ${at(means, 0.95)} ms, max ${at(means, 1)} ms;` +
    ` longest single gap: median ${at(longest, 0.5)} ms, max ${at(longest, 1)} ms`);
  return means.at(-1);
}

const idle = await measure('idle');
const loaders = os.cpus().map(() => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
let loaded;
try {
  loaded = await measure('loaded');
} finally {
  for (const p of loaders) p.kill('SIGKILL');
}
console.log(`bound 80 ms a key: ${(80 / Math.max(idle, loaded)).toFixed(1)}× the slowest scanner burst measured`);
await browser.close();
await server.close();
