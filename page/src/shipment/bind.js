// Wires the shipment workspace's controls to their actions; run once at page start.
// Lists, tables and slot rows are bound once on their containers, so redrawing them binds nothing.

/** Binds every control of the shipment workspace (setup card, SCAN, MANUAL, REVIEW, SAMPLES and HISTORY pages). */
function bindShipmentWorkspace() {
  $('countrySL').addEventListener('click', () => chooseCountryClicked(SHIP_ORIGIN_SRI_LANKA));
  $('countryBD').addEventListener('click', () => chooseCountryClicked(SHIP_ORIGIN_BANGLADESH));
  $('scanInput').addEventListener('keydown', scanInputKeydown);
  outboxOnConfirmed(SHIP_SCAN_KIND, shipmentAddConfirmed);
  outboxOnConfirmed(SHIP_MANUAL_KIND, shipmentAddConfirmed);
  outboxOnConfirmed(SAMPLE_ADD_KIND, sampleAddConfirmed);
  outboxOnConfirmed(SAMPLE_SCAN_KIND, sampleAddConfirmed);
  $('focusScanner').addEventListener('click', focusScanField);

  $('manualSize').innerHTML = shipSizeOptionsHtml();
  $('manualStyle').addEventListener('input', scheduleStyleSearch);
  $('manualStyle').addEventListener('keydown', manualStyleKeydown);
  $('styleSearchBtn').addEventListener('click', () => searchShipmentStyles(true));
  $('styleSearchResults').addEventListener('click', styleResultsClicked);
  $('manualColour').addEventListener('input', syncColourSlot);
  $('manualSlot').addEventListener('input', manualSlotChanged);
  $('saveColour').addEventListener('click', saveColour);
  $('usedSlots').addEventListener('click', usedSlotsClicked);
  $('manualSize').addEventListener('change', previewManual);
  $('manualAdd').addEventListener('click', addManual);

  $('toggleDraftManifest').addEventListener('click', toggleDraftManifest);
  $('manifestTable').addEventListener('click', manifestTableClicked);
  $('confirmShip').addEventListener('click', confirmShipment);
  $('deleteDraftShipment').addEventListener('click', deleteOpenDraftNow);
  $('newShipment').addEventListener('click', startNextDraft);

  $('confirmedManifestPicker').addEventListener('click', confirmedPickerClicked);
  $('hideConfirmedManifest').addEventListener('click', hideConfirmedManifestClicked);
  $('confirmedManifestTable').addEventListener('click', confirmedTableClicked);
  $('deleteConfirmedManifest').addEventListener('click', deleteConfirmedManifestNow);
  $('exportConfirmedManifestCsv').addEventListener('click', exportConfirmedManifestCsvClicked);
  $('exportConfirmedShopify').addEventListener('click', exportConfirmedShopifyClicked);
  $('exportConfirmedXlsx').addEventListener('click', exportConfirmedXlsxClicked);
  $('printConfirmedLabels').addEventListener('click', printConfirmedLabelsClicked);
  $('historyList').addEventListener('click', historyListClicked);
  document.querySelectorAll('[data-history-filter]').forEach((chip) => chip.addEventListener('click', historyChipClicked));

  bindSamplesPage();
}
