// SAMPLES page of the shipment workspace. The sample shipment workflow arrives with its own
// feature; opening the page loads nothing yet.

/** Reloads the SAMPLES page. */
async function sampleRefresh() {}
