// Opening animation: closes the overlay `quenorAppLoader` once, whichever comes first of a click
// on "Skip animation", a short while after the window's load event, or a hard cap counted from
// when this block runs. Closing fades the overlay out (class `is-leaving`, clicks pass through
// at once) and then removes it. The application below is never held up by it.
// Runs as a block of its own at the end of the body, so a fault in the main script cannot
// leave the overlay over the page. Owns: loaderState. Calls nothing else of the page.

const LOADER_AFTER_LOAD_MS = 2450;
const LOADER_AFTER_LOAD_REDUCED_MS = 500;
const LOADER_CAP_MS = 4200;
const LOADER_CAP_REDUCED_MS = 1200;
const LOADER_REMOVE_AFTER_MS = 560;

/** Whether the overlay has begun to close (kept in this block: it must work without the main script). */
const loaderState = { closed: false };

/** Fades the opening animation out and removes it shortly after; does nothing the second time. */
function closeAppLoader() {
  const loader = document.getElementById('quenorAppLoader');
  if (loaderState.closed || !loader) return;
  loaderState.closed = true;
  loader.classList.add('is-leaving');
  setTimeout(() => loader.remove(), LOADER_REMOVE_AFTER_MS);
}

/** Arms the three ways the opening animation closes: skip, after load, and the cap. */
function startAppLoaderClosing() {
  const loader = document.getElementById('quenorAppLoader');
  if (!loader) return;
  const reduced = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  const skip = document.getElementById('quenorAppLoaderSkip');
  if (skip) skip.addEventListener('click', closeAppLoader);
  const afterLoad = () => setTimeout(closeAppLoader, reduced ? LOADER_AFTER_LOAD_REDUCED_MS : LOADER_AFTER_LOAD_MS);
  if (document.readyState === 'complete') afterLoad();
  else window.addEventListener('load', afterLoad, { once: true });
  setTimeout(closeAppLoader, reduced ? LOADER_CAP_REDUCED_MS : LOADER_CAP_MS);
}

startAppLoaderClosing();
