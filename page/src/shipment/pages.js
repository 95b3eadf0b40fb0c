// Shipment workspace: page opening and the review's fold state.
// Owns confirmedManifestExpanded: whether the confirmed manifest card is shown on REVIEW. Opening
// REVIEW from its tab sets it to false before shipmentPageOpened runs (core/shell.js); opening
// REVIEW from a history card (the workspace's own page switch) leaves it as it is.

let confirmedManifestExpanded = false;

/** Loads what a shipment page needs when its tab is opened. @param {string} name the page name */
function shipmentPageOpened(name) {
}
