// SAMPLES page of the shipment workspace. The sample shipment workflow arrives with its own
// feature; opening the page loads nothing yet.

/** Reloads the SAMPLES page. */
async function sampleRefresh() {}

/**
 * EDIT COLOUR on a line of a confirmed sample manifest: renames its colour slot everywhere.
 * @param {ShipRecord} row the sample line
 */
async function editSampleColourByRow(row) {}
