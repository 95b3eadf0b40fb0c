// The opening animation closes exactly once: on "Skip animation", 2450 ms after the window's
// load event, or at the latest 4200 ms after its closing block runs (500 ms and 1200 ms when
// the user prefers reduced motion); 560 ms after closing begins it is gone from the document.
// Time is Playwright's paused fake clock, so every boundary is checked to the millisecond.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, buildPageHtml, servePage } from './harness.mjs';

let browser;
let url;
let server;

before(async () => {
  browser = await launchBrowser(null);
  // A page whose load event never comes: an image that never arrives.
  const html = buildPageHtml({ backendUrl: 'http://127.0.0.1:9' })
    .replace('</body>', '<img src="/never-arrives.png" alt="" hidden>\n</body>');
  server = await servePage(null, html);
  url = server.url;
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/**
 * Opens the page on a fake clock that stands still from before the first script runs, so the
 * page's timers fire only when the test moves time on. `lateLoad` keeps the load event away.
 */
async function openPaused(t, { reducedMotion = 'no-preference', lateLoad = false } = {}) {
  const context = await browser.newContext({ reducedMotion });
  t.after(() => context.close());
  // Everything but the document itself is refused, except the late image, which never answers.
  await context.route((u) => u.pathname !== '/', (route) => (
    lateLoad && route.request().url().endsWith('/never-arrives.png') ? undefined : route.abort()));
  const page = await context.newPage();
  await page.clock.install({ time: new Date('2026-01-05T08:00:00Z') });
  await page.clock.pauseAt(new Date('2026-01-05T08:00:01Z'));
  // Every change of the overlay's class attribute, counted from the first paint.
  await page.addInitScript(() => {
    window.loaderClassChanges = 0;
    new MutationObserver((records) => {
      for (const r of records) if (r.target.id === 'quenorAppLoader' && r.attributeName === 'class') window.loaderClassChanges++;
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'] });
  });
  await page.goto(url, { waitUntil: lateLoad ? 'domcontentloaded' : 'load' });
  return page;
}

/** 'shown', 'leaving' or 'removed'. */
function loaderState(page) {
  return page.evaluate(() => {
    const el = document.getElementById('quenorAppLoader');
    if (!el) return 'removed';
    return el.classList.contains('is-leaving') ? 'leaving' : 'shown';
  });
}

/** Moves the fake clock on by `ms` and checks the overlay's state afterwards. */
async function expectAfter(page, ms, want) {
  await page.clock.runFor(ms);
  assert.equal(await loaderState(page), want, `after ${ms} ms more`);
}

const timelines = [
  { name: 'closes 2450 ms after the load event', options: {}, closesAfter: 2450 },
  { name: 'closes 4200 ms after start when the load event never comes', options: { lateLoad: true }, closesAfter: 4200 },
  { name: 'reduced motion: closes 500 ms after the load event', options: { reducedMotion: 'reduce' }, closesAfter: 500 },
  { name: 'reduced motion: closes 1200 ms after start without a load event', options: { reducedMotion: 'reduce', lateLoad: true }, closesAfter: 1200 },
];

for (const { name, options, closesAfter } of timelines) {
  test(`opening animation ${name}, then is removed 560 ms later`, async (t) => {
    const page = await openPaused(t, options);
    if (options.lateLoad) assert.notEqual(await page.evaluate(() => document.readyState), 'complete');
    assert.equal(await loaderState(page), 'shown');
    await expectAfter(page, closesAfter - 1, 'shown');
    await expectAfter(page, 1, 'leaving');
    await expectAfter(page, 559, 'leaving');
    await expectAfter(page, 1, 'removed');
    // The other ways of closing find nothing left to do.
    await page.clock.runFor(5000);
    assert.equal(await page.evaluate(() => window.loaderClassChanges), 1);
  });
}

test('"Skip animation" closes at once; clicks pass through the fading overlay and a second skip does nothing', async (t) => {
  const page = await openPaused(t);
  await page.click('#quenorAppLoaderSkip');
  assert.equal(await loaderState(page), 'leaving');
  assert.equal(await page.$eval('#quenorAppLoader', (el) => getComputedStyle(el).pointerEvents), 'none');
  // The page below takes the clicks at once: the element under the skip button is no longer the overlay.
  const under = await page.evaluate(() => {
    const r = document.getElementById('quenorAppLoaderSkip').getBoundingClientRect();
    return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.closest('#quenorAppLoader') === null;
  });
  assert.ok(under, 'the fading overlay still catches clicks');
  await page.$eval('#quenorAppLoaderSkip', (b) => b.click());
  await expectAfter(page, 559, 'leaving');
  await expectAfter(page, 1, 'removed');
  await page.clock.runFor(5000);
  assert.equal(await page.evaluate(() => window.loaderClassChanges), 1);
});

test('with reduced motion the overlay does not move and its progress bar is full from the first paint', async (t) => {
  const page = await openPaused(t, { reducedMotion: 'reduce' });
  const look = await page.evaluate(() => {
    const loader = document.getElementById('quenorAppLoader');
    const fill = loader.querySelector('.quenor-app-loader-progress > span');
    return {
      running: document.getAnimations().filter((a) => loader.contains(a.effect?.target)).length,
      fillWidth: fill.getBoundingClientRect().width,
      barWidth: fill.parentElement.getBoundingClientRect().width,
      fade: getComputedStyle(loader).transitionDuration,
    };
  });
  assert.equal(look.running, 0);
  assert.equal(look.fillWidth, look.barWidth);
  assert.match(look.fade, /^0\.16s/);
});

test('with motion the overlay animates its logo, orbit, progress bar and rising lines', async (t) => {
  const page = await openPaused(t);
  const look = await page.evaluate(() => {
    const loader = document.getElementById('quenorAppLoader');
    const names = document.getAnimations().filter((a) => loader.contains(a.effect?.target)).map((a) => a.animationName);
    return { names: [...new Set(names)].sort(), isFirst: document.body.firstElementChild === loader };
  });
  assert.deepEqual(look.names, ['quenor-loader-fill', 'quenor-loader-logo', 'quenor-loader-orbit', 'quenor-loader-rise']);
  assert.ok(look.isFirst, 'the overlay is the first element of the body');
});
