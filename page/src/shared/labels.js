// PRINT LABELS, shared by the shipment, inventory and fabric workspaces: a small dialog (the
// shared modal) chooses the layout, the cloud builds the labels as a PDF from its records as they
// are now (every garment line's Print Qty of labels, one label per fabric roll), and the file goes
// to the file delivery (saveBlob) like every export. The dialog stays open while the file is built
// and shows a refusal there, so the outcome is seen whichever page started it; on success it
// closes and the caller's status line says what was delivered.
// Writes no page state: what to print comes from the caller.

const GARMENT_LABELS_FUNCTION = 'quenor-vantle-labels-v431';
const FABRIC_LABELS_FUNCTION = 'quenor-vantle-fabric-labels-v431';
const LABELS_FAILED_TEXT = 'Label printing failed.';
const LABELS_BUILDING_TEXT = 'Building the labels from the live cloud records…';

/**
 * The layouts the dialog offers, first the default: `value` as the cloud takes it, the button's
 * caption and help, the end of the file name, and what the delivered file holds.
 */
const LABEL_LAYOUTS = Object.freeze([
  { value: 'a4', caption: 'A4 SHEET · 3 × 8 LABELS', help: 'office printers', suffix: 'A4',
    holds: 'A4 sheets of 3 × 8 labels' },
  { value: '50x30', caption: 'SINGLE LABELS · 50 × 30 MM', help: 'thermal label printers', suffix: '50x30',
    holds: 'single 50 × 30 mm labels' },
]);

/**
 * What to print: the server function and its body (without the layout), the session it runs
 * under, the name the file and the dialog show (a shipment reference, a lot code), and the
 * caller's status line.
 * @typedef {{fn: string, body: {[field: string]: *}, session: *, name: string,
 *   report: function(string, string): void}} LabelJob
 */

/**
 * The label PDF of a job in a layout; a refusal fails with the answer's `error`.
 * @param {LabelJob} job
 * @param {string} layout
 * @returns {Promise<Blob>}
 */
function fetchLabels(job, layout) {
  return serverFunction(job.fn, { ...job.body, layout }, job.session, { file: true, failure: LABELS_FAILED_TEXT });
}

/**
 * The label file's name: "Quenor-Global-Inventory-<date>-Labels-<name>-<layout>.pdf", the name
 * kept to letters, digits and "-".
 * @param {string} name
 * @param {string} suffix
 */
function labelsFileName(name, suffix) {
  const safe = String(name || '').replace(/[^A-Za-z0-9-]+/g, '-').replace(/^-+|-+$/g, '') || 'Labels';
  return `${EXPORT_FILE_PREFIX}${quenorglobalExportDate()}-Labels-${safe}-${suffix}.pdf`;
}

/** The dialog's markup: one button per layout, then its status line. */
function labelsDialogHtml() {
  const buttons = LABEL_LAYOUTS.map((l) =>
    `<button type="button" class="btn secondary full" data-label-layout="${esc(l.value)}">${esc(l.caption)}` +
    `<span class="small"> · ${esc(l.help)}</span></button>`).join('');
  return `<div class="list">${buttons}</div><div id="labelsStatus" class="status hidden" role="status"></div>`;
}

/**
 * Enables or disables the dialog's layout buttons.
 * @param {boolean} enabled
 */
function setLabelButtonsEnabled(enabled) {
  document.querySelectorAll('[data-label-layout]').forEach((b) => { /** @type {HTMLButtonElement} */ (b).disabled = !enabled; });
}

/**
 * Builds and delivers the labels in the chosen layout. While the cloud builds them the buttons
 * are disabled; a refusal stays in the dialog (and the caller's status line) and the buttons
 * come back, so another layout can be tried.
 * @param {LabelJob} job
 * @param {string} layout
 */
async function printLabelsIn(job, layout) {
  const choice = LABEL_LAYOUTS.find((l) => l.value === layout) || LABEL_LAYOUTS[0];
  setLabelButtonsEnabled(false);
  setStatus('labelsStatus', LABELS_BUILDING_TEXT, 'warn');
  job.report(LABELS_BUILDING_TEXT, 'warn');
  try {
    const pdf = await fetchLabels(job, choice.value);
    const name = labelsFileName(job.name, choice.suffix);
    saveBlob(pdf, name);
    hideModal();
    job.report(`Downloaded ${name} · ${choice.holds}.`, 'ok');
  } catch (e) {
    const message = errorMessage(e);
    setStatus('labelsStatus', message, 'bad');
    job.report(message, 'bad');
    setLabelButtonsEnabled(true);
  }
}

/**
 * PRINT LABELS: opens the layout dialog for a job. The first layout has the focus, so Enter
 * prints the A4 sheet; Tab reaches the other layout and Close.
 * @param {LabelJob} job
 */
function openLabelDialog(job) {
  showModal('Print Labels', `${job.name} · choose the label layout`, labelsDialogHtml());
  const buttons = document.querySelectorAll('[data-label-layout]');
  buttons.forEach((b) => b.addEventListener('click', () => printLabelsIn(job, String(b.getAttribute('data-label-layout')))));
  if (buttons.length) /** @type {HTMLElement} */ (buttons[0]).focus();
}

/**
 * PRINT LABELS of a confirmed production or sample shipment.
 * @param {{id: *, sample: boolean, reference: *}} shipment
 * @param {function(string, string): void} report the caller's status line
 */
function printShipmentLabels(shipment, report) {
  if (shipment.id === undefined || shipment.id === null || shipment.id === '') return;
  openLabelDialog({
    fn: GARMENT_LABELS_FUNCTION,
    body: shipment.sample ? { sample_shipment_id: shipment.id } : { shipment_id: shipment.id },
    session: MAIN_SESSION,
    name: String(shipment.reference || (shipment.sample ? 'SAMPLE' : 'SHIPMENT')),
    report,
  });
}

/**
 * PRINT ROLL LABELS of a fabric lot, under the fabric workspace's session.
 * @param {string} lotId
 * @param {string} lotCode
 * @param {function(string, string): void} report
 */
function printFabricLotLabels(lotId, lotCode, report) {
  if (!lotId) return;
  openLabelDialog({ fn: FABRIC_LABELS_FUNCTION, body: { lot_id: lotId }, session: FABRIC_SESSION, name: lotCode || 'LOT', report });
}

/**
 * The PRINT LABELS button of a shipment in a list: carries the shipment's id, kind and reference.
 * @param {*} id
 * @param {boolean} sample
 * @param {*} reference
 */
function printLabelsButtonHtml(id, sample, reference) {
  return `<button type="button" class="mini" data-print-labels="${esc(id)}" data-labels-kind="${sample ? 'sample' : 'production'}" ` +
    `data-labels-name="${esc(reference || '')}">PRINT LABELS</button>`;
}

/**
 * A click on a list's PRINT LABELS button, if it was one: opens the dialog for its shipment.
 * @param {Event} event
 * @param {function(string, string): void} report
 * @returns {boolean} whether it was one
 */
function printLabelsFromClick(event, report) {
  const button = /** @type {Element} */ (event.target).closest('[data-print-labels]');
  if (!button) return false;
  printShipmentLabels({
    id: button.getAttribute('data-print-labels'),
    sample: button.getAttribute('data-labels-kind') === 'sample',
    reference: button.getAttribute('data-labels-name'),
  }, report);
  return true;
}
