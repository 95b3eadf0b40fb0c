// The commands a manifest's corrections are sent as, used by the shipment workspace (open
// drafts and confirmed manifests) and the inventory workspace (Canada receiving).
// Writes no page state.

/**
 * The manifest removal command: lowers a line's expected pieces as an audited correction.
 * @param {string} shipment
 * @param {string} barcode
 * @param {number} pieces
 */
function manifestRemoveCommand(shipment, barcode, pieces) {
  return `@QUENOR_MANIFEST_REMOVE@${shipment}|${barcode}|${pieces}`;
}
