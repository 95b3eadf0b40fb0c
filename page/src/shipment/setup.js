// Shipment setup card and the workspace frame: the origin choice, the reference box, the three
// counters, the SCAN page's status line and the workspace's own page switch.
// Reads and writes the workspace state (state.js); calls the loaders (load.js), resetManual
// (manual.js) and renderShipmentManifest (review.js).

/**
 * Shows a message in the scanner status line; kind is 'ok', 'warn', 'bad' or '' (neutral).
 * @param {string} message
 * @param {string} [kind]
 */
function scanMsg(message, kind = '') {
  setStatus('scanStatus', message, kind);
}

/**
 * An action's message for the scanner status line, also shown on the page the person is on when
 * the action was started from another page (corrections and deletions from REVIEW).
 * @param {string} message
 * @param {string} [kind]
 */
function scanActionMsg(message, kind = '') {
  setActionStatus('scanStatus', message, kind);
}

/** Text of the reference box for the current selection. */
function shipmentReferenceText() {
  if (shipState.shipmentId) return shipState.shipmentRef || 'CLOUD DRAFT · reference generated on confirmation';
  return shipState.country ? 'NO OPEN CLOUD DRAFT · confirmed manifests are in REVIEW' : 'Choose Sri Lanka or Bangladesh';
}

/** Draws the setup card (reference, counters, chosen country) and the REVIEW action buttons. */
function renderShipmentTop() {
  const sums = totals(shipState.shipmentRows);
  $('referenceDisplay').value = shipmentReferenceText();
  $('sumPieces').textContent = fmt(sums.pieces);
  $('sumLines').textContent = fmt(sums.lines);
  $('sumScans').textContent = fmt(shipState.scanCount);
  $('countrySL').classList.toggle('active', shipState.country === SHIP_ORIGIN_SRI_LANKA);
  $('countryBD').classList.toggle('active', shipState.country === SHIP_ORIGIN_BANGLADESH);
  const building = Boolean(shipState.shipmentId) && shipState.shipmentStatus === SHIP_STATUS.BUILDING;
  $('confirmShip').disabled = !(building && sums.pieces > 0);
  const deletable = building && sums.lines > 0;
  $('deleteDraftShipment').classList.toggle('hidden', !deletable);
  $('deleteDraftShipment').disabled = !deletable;
}

/** Draws the setup card and the draft card, and the scanner's ready line when nothing is selected. */
function renderShipmentAll() {
  renderShipmentTop();
  renderShipmentManifest();
  if (!shipState.country) scanMsg('Choose Sri Lanka or Bangladesh first.');
  else if (!shipState.shipmentId) scanMsg('Ready. First scan creates shared cloud draft.', 'ok');
}

/**
 * Chooses the origin country: forgets the draft, the review and the manual entry, then loads the
 * origin's catalogue and its open draft (the same draft every other device of this origin sees).
 * Scans typed meanwhile wait for the load (`shipOriginLoaded`): sent before it, a scan would
 * start a draft that the load, read earlier, then forgets again.
 * @param {string} name
 * @returns {Promise<void>}
 */
function chooseCountry(name) {
  const load = loadChosenCountry(name).finally(() => {
    if (shipState.originLoad === load) shipState.originLoad = null;
  });
  shipState.originLoad = load;
  return load;
}

/**
 * The origin choice itself (see chooseCountry); a newer choice made meanwhile takes over the
 * drawing, and this one stops after the step it is in.
 * @param {string} name
 */
async function loadChosenCountry(name) {
  shipState.originChoice += 1;
  const choice = shipState.originChoice;
  const current = () => choice === shipState.originChoice;
  shipState.country = name;
  forgetShipmentSelection();
  shipState.confirmedDetail = null;
  shipState.confirmedSampleDetail = null;
  shipState.confirmedShipmentId = '';
  shipState.confirmedSampleId = '';
  shipState.confirmedViewKind = 'production';
  shipState.confirmedManifestExpanded = false;
  shipState.draftManifestExpanded = false;
  shipState.savedColour = null;
  shipState.colourOptions = [];
  shipState.styleResults = [];
  shipState.selectedStyleCode = '';
  resetManual();
  sampleForgetDraft();
  renderSampleDraft();
  shipState.catalog = [];
  renderShipmentTop();
  renderShipmentManifest();
  scanMsg(`Loading ${name}…`, 'warn');
  await loadShipmentCatalog();
  if (!current()) return;
  await loadShipments(true);
  if (!current()) return;
  renderShipmentAll();
  // The origin buttons sit above every page: an open SAMPLES page shows the new origin's draft.
  if (shipPageIsOpen('samples')) await sampleRefresh();
}

/** Waits until the chosen origin has loaded, with any origin chosen meanwhile; a failed load is already shown. */
async function shipOriginLoaded() {
  while (shipState.originLoad) {
    try {
      await shipState.originLoad;
    } catch (e) {
      // chooseCountryClicked shows the failure; the scan goes on as it would without a load.
    }
  }
}

/**
 * Whether the page of the shipment workspace with this name is the one open.
 * @param {string} name
 */
function shipPageIsOpen(name) {
  const page = document.querySelector(`[data-ship-page="${name}"]`);
  return Boolean(page && page.classList.contains('active'));
}

/**
 * Handler of the two country buttons: a failed load is shown in the scanner status line.
 * @param {string} name
 */
async function chooseCountryClicked(name) {
  try {
    await chooseCountry(name);
  } catch (e) {
    scanMsg(e.message, 'bad');
  }
}

/** Puts the input focus into the scan field. */
function focusScanField() {
  $('scanInput').focus();
}

/**
 * Switches the shipment workspace to a page without running its page hook, so a manifest opened
 * from the history stays open; the scanner page gets the focus in its scan field.
 * @param {string} name
 */
function openShipPage(name) {
  showRolePage('ship', name);
  $('shipmentSetupCard').classList.remove('hidden');
  if (name === 'scanner') setTimeout(focusScanField, SHIP_FOCUS_DELAY_MS);
}
