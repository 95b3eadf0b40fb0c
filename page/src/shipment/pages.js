// Shipment workspace: page opening from the tab bar.
// Opening REVIEW from its tab folds the confirmed manifest before shipmentPageOpened runs
// (shipTabOpened, called by core/shell.js); opening REVIEW from a history card (the workspace's
// own page switch, openShipPage) leaves it as it is.

/**
 * A tab of the shipment workspace was clicked: a REVIEW opened from its tab starts with the
 * confirmed manifest folded; then the page's hook runs.
 * @param {string} name the page name
 */
function shipTabOpened(name) {
  if (name === 'manifest') {
    shipState.confirmedManifestExpanded = false;
    renderConfirmedManifest();
  }
  return shipmentPageOpened(name);
}

/**
 * Loads what a shipment page needs when its tab is opened. A load that fails here reports
 * nothing: the page keeps what it showed.
 * @param {string} name the page name
 */
async function shipmentPageOpened(name) {
  try {
    if (name === 'manual') {
      if (shipState.country && !$('manualStyle').value.trim()) await searchShipmentStyles(true);
    } else if (name === 'manifest') {
      // The lists' load draws the draft card, the confirmed picker and the history itself; the
      // selected draft is read again as well, so pieces another device added show on opening.
      await loadShipments(false);
      if (shipState.shipmentId) await loadShipmentDetail();
    } else if (name === 'history') {
      await loadShipments(false);
    } else if (name === 'samples') {
      await sampleRefresh();
    }
  } catch (e) {
    // Opening a page is not an action of its own: its content stays until the next load.
  }
}
