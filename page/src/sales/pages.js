// Sales workspace: page opening. Page hooks report no errors; the lists stay as they were.

/** Loads what a sales page needs when its tab is opened. @param {string} name the page name */
function salesPageOpened(name) {
  const quietly = (/** @type {Promise<void>} */ load) => load.catch((error) => console.error(error));
  if (name === 'stock') quietly(loadSalesStock());
  else if (name === 'activity') quietly(loadSalesActivity());
  else if (name === 'terminal') focusSalesScan();
}
