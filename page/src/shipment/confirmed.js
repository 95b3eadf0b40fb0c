// Confirmed manifests on the REVIEW page (picker and manifest card) and the HISTORY page.
// Called after every load of the shipment lists; they draw nothing yet: the confirmed-manifest
// picker, the manifest card and the history list arrive with their own feature.

/** Draws the picker of the newest confirmed shipments of the chosen origin. */
function renderConfirmedManifestPicker() {}

/** Draws the confirmed manifest card of the shipment chosen for review. */
function renderConfirmedManifest() {}

/** Draws the HISTORY page's list of confirmed shipments. */
function renderShipmentHistory() {}
