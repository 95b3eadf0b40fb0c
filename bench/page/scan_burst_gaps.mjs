#!/usr/bin/env node
// How far apart a keyboard-wedge scanner's keys reach the page, on an idle and on a loaded PC:
// the figures behind the burst router's bound (SCAN_BURST_MEAN_GAP_MS in page/src/core/scan_burst.js).
// A scanner sends 13 digits and Enter 0 to 20 ms apart; the page stamps each key as it arrives.
// For every burst it prints the average gap per key from the first digit to the Enter (what the
// router judges), as sent and as arrived, and the longest single gap as arrived: first as the
// machine is, then with one busy loop more per core. The keys are sent through the DevTools
// protocol, as the browser tests send them, so on a busy machine the sender is late too; a
// hardware scanner is not, and the operating system stamps its keys as they come.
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

/**
 * One scanner burst: its keys sent 0 to 20 ms apart, each stamped by the page as it arrives.
 * Gives the average gap per key from the first digit to the Enter as sent and as arrived, and
 * the longest single gap as arrived.
 */
async function burst() {
  await page.evaluate(() => { window.__keys = []; });
  const sentAt = [];
  for (const ch of [...CODE, '\r']) {
    const k = ch === '\r'
      ? { key: 'Enter', code: 'Enter', text: '\r', windowsVirtualKeyCode: 13 }
      : { key: ch, code: `Digit${ch}`, text: ch, windowsVirtualKeyCode: ch.charCodeAt(0) };
    sentAt.push(performance.now());
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...k });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: k.key, code: k.code, windowsVirtualKeyCode: k.windowsVirtualKeyCode });
    await new Promise((r) => setTimeout(r, Math.random() * 20));
  }
  const stamps = await page.evaluate(() => window.__keys);
  const gaps = stamps.slice(1).map((t, i) => t - stamps[i]);
  return {
    sent: (sentAt.at(-1) - sentAt[0]) / CODE.length,
    arrived: (stamps.at(-1) - stamps[0]) / CODE.length,
    longest: Math.max(...gaps),
  };
}

/** Runs the bursts and prints the figures of one condition; gives the slowest burst's average. */
async function measure(name) {
  const runs = [];
  for (let i = 0; i < bursts; i++) runs.push(await burst());
  const list = (field) => runs.map((r) => r[field]).sort((a, b) => a - b);
  const at = (values, q) => values[Math.min(values.length - 1, Math.floor(q * values.length))].toFixed(1);
  const sent = list('sent');
  const arrived = list('arrived');
  const longest = list('longest');
  console.log(`${name} (load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores):`);
  console.log(`  average gap per key as sent:    median ${at(sent, 0.5)} ms, 95% ${at(sent, 0.95)} ms, max ${at(sent, 1)} ms`);
  console.log(`  average gap per key as arrived: median ${at(arrived, 0.5)} ms, 95% ${at(arrived, 0.95)} ms, max ${at(arrived, 1)} ms`);
  console.log(`  longest single gap as arrived:  median ${at(longest, 0.5)} ms, max ${at(longest, 1)} ms`);
  return { arrived: arrived.at(-1), median: Number(at(arrived, 0.5)) };
}

const machine = await measure('as the machine is');
const loaders = os.cpus().map(() => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
let loaded;
try {
  loaded = await measure('one busy loop more per core');
} finally {
  for (const p of loaders) p.kill('SIGKILL');
}
console.log(`bound 80 ms a key; the median burst arrived at ${machine.median} ms (${(80 / machine.median).toFixed(1)}× below the bound)` +
  ` and ${loaded.median} ms with the busy loops; the slowest at ${Math.max(machine.arrived, loaded.arrived).toFixed(1)} ms`);
await browser.close();
await server.close();
