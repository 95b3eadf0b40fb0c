// Confirmed manifests on the REVIEW page (picker and manifest card) and the HISTORY page.
// Called after every load of the shipment lists; they draw nothing yet: the confirmed-manifest
// picker, the manifest card and the history list arrive with their own feature. The card's three
// export buttons are wired already (exports.js makes the files).

/** Draws the picker of the newest confirmed shipments of the chosen origin. */
function renderConfirmedManifestPicker() {}

/** Draws the confirmed manifest card of the shipment chosen for review. */
function renderConfirmedManifest() {}

/** Draws the HISTORY page's list of confirmed shipments. */
function renderShipmentHistory() {}

/**
 * The manifest shown on the card as an export detail: the production detail with the shipment's
 * id, or the sample detail with the sample shipment's id; null when the card has none.
 * @returns {ExportDetail|null}
 */
function confirmedExportDetail() {
  if (shipState.confirmedViewKind === 'sample') {
    if (!shipState.confirmedSampleDetail || !shipState.confirmedSampleId) return null;
    return { ...shipState.confirmedSampleDetail, id: shipState.confirmedSampleId, sample: true };
  }
  if (!shipState.confirmedDetail || !shipState.confirmedShipmentId) return null;
  return { ...shipState.confirmedDetail, id: shipState.confirmedShipmentId, sample: false };
}

/** MANIFEST CSV on the confirmed manifest card. */
function exportConfirmedManifestCsvClicked() {
  const detail = confirmedExportDetail();
  if (!detail) return;
  if (detail.sample) downloadSampleManifestCsvV352(detail);
  else downloadManifestCsv(detail);
}

/** SHOPIFY CSV on the confirmed manifest card. */
function exportConfirmedShopifyClicked() {
  const detail = confirmedExportDetail();
  if (!detail) return;
  if (detail.sample) downloadSampleShopifyV352(detail);
  else downloadShopify(detail);
}

/** EXCEL .XLSX on the confirmed manifest card: production shipments only. */
function exportConfirmedXlsxClicked() {
  const detail = confirmedExportDetail();
  if (detail && !detail.sample) downloadManifestXlsx(detail, $('exportConfirmedXlsx'));
}
