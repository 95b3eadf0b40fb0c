// The outcome of a scan in sight: after each scan on a scan page, and whenever a scan field takes
// the focus, the field and its status line are scrolled, at once and by the least distance, into
// the part of the screen no bar covers: below the sticky header (in the fabric workspace, its top
// bar and toolbar) and above the fixed tab bar, at every width. A refusal ("not a registered
// SKU", "No stock on hand") must be seen where it is shown.
// The scan pages and their status lines are the burst router's table (scan_burst.js).

/** Bars that stay at the top of the screen while the page scrolls under them. */
const SCAN_VIEW_TOP_BARS = '.top, .fabric-top, .fabric-toolbar';
/** Bars fixed to the bottom of the screen. */
const SCAN_VIEW_BOTTOM_BARS = '.tabs';
/** Room kept between the field or status line and a bar. */
const SCAN_VIEW_MARGIN_PX = 8;

/**
 * The element that scrolls an element's page: its nearest scrolling ancestor, or null for the
 * window (the fabric workspace scrolls in a view of its own).
 * @param {Element} element
 * @returns {HTMLElement|null}
 */
function scanViewScroller(element) {
  for (let node = element.parentElement; node && node !== document.body; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

/**
 * Whether an element is laid out on the screen.
 * @param {Element} element
 */
function scanViewShown(element) {
  return element.getClientRects().length > 0;
}

/**
 * The part of the screen, top and bottom in viewport pixels, that no bar covers.
 * @param {HTMLElement|null} scroller
 */
function scanViewBand(scroller) {
  const box = scroller ? scroller.getBoundingClientRect() : null;
  const viewport = window.visualViewport;
  let top = box ? box.top : 0;
  let bottom = box ? box.bottom : viewport ? viewport.height : window.innerHeight;
  const middle = (top + bottom) / 2;
  document.querySelectorAll(SCAN_VIEW_TOP_BARS).forEach((bar) => {
    const r = bar.getBoundingClientRect();
    if (scanViewShown(bar) && r.height > 0 && r.top < middle) top = Math.max(top, r.bottom);
  });
  document.querySelectorAll(SCAN_VIEW_BOTTOM_BARS).forEach((bar) => {
    const r = bar.getBoundingClientRect();
    if (scanViewShown(bar) && r.height > 0 && r.top > middle) bottom = Math.min(bottom, r.top);
  });
  return { top, bottom };
}

/**
 * Scrolls a scan field and its status line into the part of the screen no bar covers, when they
 * are not already there. A status line that sits in a bar itself is always in sight.
 * @param {string} fieldId the scan field (one of SCAN_BURST_PAGES)
 */
function scanInView(fieldId) {
  const field = document.getElementById(fieldId);
  if (!field || !scanViewShown(field)) return;
  const page = scanPageOf(field);
  const status = page ? document.getElementById(page.status) : null;
  const boxes = [field.getBoundingClientRect()];
  if (status && scanViewShown(status) && !status.closest(SCAN_VIEW_TOP_BARS)) boxes.push(status.getBoundingClientRect());
  const top = Math.min(...boxes.map((b) => b.top));
  const bottom = Math.max(...boxes.map((b) => b.bottom));
  const scroller = scanViewScroller(field);
  const band = scanViewBand(scroller);
  let delta = 0;
  if (bottom > band.bottom - SCAN_VIEW_MARGIN_PX) delta = bottom - (band.bottom - SCAN_VIEW_MARGIN_PX);
  // Never past the top: a field and line taller than the free part show from their top.
  if (top - delta < band.top + SCAN_VIEW_MARGIN_PX) delta = top - (band.top + SCAN_VIEW_MARGIN_PX);
  if (Math.abs(delta) < 1) return;
  /** @type {ScrollToOptions} */
  const by = { top: delta, left: 0, behavior: 'instant' };
  if (scroller) scroller.scrollBy(by);
  else window.scrollBy(by);
}

/** A scan field that takes the focus comes into sight with its status line. */
function bindScanView() {
  window.addEventListener('focusin', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const page = scanPageOf(target);
    if (page) scanInView(page.field);
  });
}
