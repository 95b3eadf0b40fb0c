// Loading the shipment workspace from the cloud: the origin's SKU catalogue, the shipment and
// sample lists with the open draft, the draft's lines, and the workspace's full refresh.
// Writes the workspace state (state.js); renders through setup.js, review.js and the confirmed
// manifest and history renderers; runs the one-time repair (repair.js) at the end of a refresh.

/** Loads the SKU catalogue of the chosen origin (kept for the workspace, not shown). */
async function loadShipmentCatalog() {
  if (!shipState.country) {
    shipState.catalog = [];
    renderShipmentTop();
    return;
  }
  const clientId = signinState.context && signinState.context.client_id ? signinState.context.client_id : null;
  const answer = await rpc('quenor_sku_catalogue_v314', {
    p_origin_country: shipState.country, p_search: null, p_limit: SKU_CATALOGUE_LIMIT, p_client_id: clientId,
  });
  shipState.catalog = (answer && answer.rows) || [];
  renderShipmentTop();
}

/**
 * The origin a workspace picks by itself when none is chosen: an open production draft first,
 * then an open sample draft, then the newest production, then the newest sample shipment.
 * @param {ShipmentSummary[]} production
 * @param {SampleSummary[]} samples
 */
function pickShipmentCountry(production, samples) {
  const building = (/** @type {{status: string}} */ s) => s && s.status === SHIP_STATUS.BUILDING;
  const pick = production.find(building) || samples.find(building) || production[0] || samples[0];
  return pick ? String(pick.origin || '') : '';
}

/**
 * The open draft of an origin: the first listed building summary of that origin.
 * @param {ShipmentSummary[]} summaries
 * @param {string} origin
 */
function findOpenDraft(summaries, origin) {
  return summaries.find((s) => s && s.origin === origin && s.status === SHIP_STATUS.BUILDING) || null;
}

/** Re-reads the confirmed manifest shown in review; one that can no longer be read is closed. */
async function reloadConfirmedReview() {
  if (shipState.confirmedViewKind === 'production' && shipState.confirmedShipmentId) {
    try {
      shipState.confirmedDetail = await rpc('quenor_shipment_detail_v314', { p_shipment_id: shipState.confirmedShipmentId });
    } catch (e) {
      shipState.confirmedDetail = null;
      shipState.confirmedShipmentId = '';
      shipState.confirmedManifestExpanded = false;
    }
  } else if (shipState.confirmedViewKind === 'sample' && shipState.confirmedSampleId) {
    try {
      shipState.confirmedSampleDetail = await rpc('quenor_sample_shipment_detail_v417', { p_sample_shipment_id: shipState.confirmedSampleId });
    } catch (e) {
      shipState.confirmedSampleDetail = null;
      shipState.confirmedSampleId = '';
      shipState.confirmedManifestExpanded = false;
    }
  }
}

/**
 * Loads the production and sample lists together (both or neither), picks an origin when none is
 * chosen and, with selectDraft, selects that origin's open draft and loads its lines.
 * @returns {Promise<ShipmentSummary[]>} allShipments
 */
async function loadShipments(selectDraft = true) {
  const page = { p_limit: SHIPMENT_LIST_LIMIT, p_offset: 0 };
  const [production, samples] = await Promise.all([
    rpc('quenor_shipments_page_v314', page),
    rpc('quenor_sample_shipments_page_v347', page),
  ]);
  shipState.allShipments = ((production && production.rows) || []).filter(shipmentMetaVisible);
  shipState.sampleShipments = (samples && samples.rows) || [];
  if (!shipState.country) shipState.country = pickShipmentCountry(shipState.allShipments, shipState.sampleShipments);
  if (selectDraft && shipState.country) {
    const draft = findOpenDraft(shipState.allShipments, shipState.country);
    if (draft) {
      shipState.shipmentId = String(draft.id);
      shipState.shipmentStatus = SHIP_STATUS.BUILDING;
      shipState.shipmentRef = '';
      await loadShipmentDetail();
    } else {
      forgetShipmentSelection();
    }
  }
  await reloadConfirmedReview();
  renderShipmentHistory();
  renderShipmentTop();
  renderShipmentManifest();
  renderConfirmedManifestPicker();
  return shipState.allShipments;
}

/** Loads the lines of the selected shipment (and its status, reference and origin). */
async function loadShipmentDetail() {
  if (!shipState.shipmentId) {
    shipState.shipmentRows = [];
    renderShipmentManifest();
    return;
  }
  const detail = await rpc('quenor_shipment_detail_v314', { p_shipment_id: shipState.shipmentId });
  shipState.shipmentStatus = detail && detail.status != null ? String(detail.status) : '';
  shipState.shipmentRef = detail && detail.reference ? String(detail.reference) : '';
  shipState.shipmentRows = (detail && detail.rows) || [];
  shipState.shipmentRevision = draftRevisionOf(detail);
  if (detail && detail.origin) shipState.country = String(detail.origin);
  renderShipmentTop();
  renderShipmentManifest();
}

/**
 * After an add to the open draft (scan or manual entry): draws the draft from the add's answer
 * when it carries every change since what this device shows, else reads the draft in full
 * (`loadShipmentDetail`). Either way the device then shows what a full read shows.
 * @param {DraftAddAnswer} added the add's answer
 * @param {string} sentId the draft id the add was sent with ('' for none)
 */
async function showShipmentAdd(added, sentId) {
  const sameDraft = Boolean(sentId) && sentId === String(added.shipment_id);
  if (draftAnswerIsStale(added, sameDraft, shipState.shipmentRevision)) return;
  const merged = mergeDraftAnswer({
    rows: shipState.shipmentRows,
    revision: sameDraft ? shipState.shipmentRevision : null,
    sameDraft,
    answer: added,
    key: 'barcode',
    kept: (line) => (Number(line.expected) || 0) > 0 || (Number(line.received) || 0) > 0,
    count: (rows) => totals(rows),
  });
  if (!merged) {
    await loadShipmentDetail();
    return;
  }
  const redrawAll = !sameDraft || shipState.shipmentRef !== '';
  const changed = new Set(merged.changed);
  /** @type {number[]} where the changed lines were drawn */
  const drawnAt = [];
  shipState.shipmentRows.forEach((row, index) => { if (changed.has(String(row.barcode))) drawnAt.push(index); });
  shipState.shipmentRows = merged.rows;
  shipState.shipmentRevision = merged.revision;
  shipState.shipmentRef = '';
  if (added.origin) shipState.country = String(added.origin);
  renderShipmentTop();
  if (redrawAll) renderShipmentManifest();
  else updateShipmentManifest(merged.changed, drawnAt);
}

/**
 * Full refresh of the shipment workspace; the first failing step ends it with its error.
 * The lists' load already reads the open draft's lines (or clears the selection), so they are
 * not read a second time here.
 */
async function refreshShipmentAll() {
  await loadShipments(true);
  if (shipState.country) await loadShipmentCatalog();
  renderShipmentAll();
  await runH26018RepairOnce();
}
