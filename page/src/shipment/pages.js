// Shipment workspace: page opening and the review's fold state.
// Owns confirmedManifestExpanded: whether the confirmed manifest card is shown on REVIEW. Opening
// REVIEW from its tab sets it to false before shipmentPageOpened runs (core/shell.js); opening
// REVIEW from a history card (the workspace's own page switch, openShipPage) leaves it as it is.

let confirmedManifestExpanded = false;

/**
 * Loads what a shipment page needs when its tab is opened. A load that fails here reports
 * nothing: the page keeps what it showed.
 * @param {string} name the page name
 */
async function shipmentPageOpened(name) {
  try {
    if (name === 'manual') {
      if (country && !$('manualStyle').value.trim()) await searchShipmentStyles(true);
    } else if (name === 'manifest' || name === 'history') {
      // The lists' load draws the draft card, the confirmed picker and the history itself.
      await loadShipments(false);
    } else if (name === 'samples') {
      await sampleRefresh();
    }
  } catch (e) {
    // Opening a page is not an action of its own: its content stays until the next load.
  }
}
