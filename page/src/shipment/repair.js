// One-time manifest repair run at the end of a shipment workspace refresh.
// Nothing to repair yet: the repair arrives with its own feature.

/** Runs the one-time manifest repair once per device. */
async function runH26018RepairOnce() {}
