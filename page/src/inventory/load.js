// Inventory workspace: the workspace refresh (figures, receiving lists, the newest incoming
// shipment, alerts and notifications, then stock and activity) and the activity list.
// Writes invState (the receiving lists). Calls: rpc, the shared renderers (core/cards.js),
// renderInvShipmentList and the receiving cards (receive.js), loadInvStock (stock.js).

/** The ISO instant of today's local midnight, as the day start of the figures. */
function invDayStart() {
  const midnight = new Date();
  midnight.setHours(0, 0, 0, 0);
  return midnight.toISOString();
}

/** The buyer the calls name: the context's `client_id`, or null. */
function invClientId() {
  return (signinState.context && signinState.context.client_id) || null;
}

/** The working location the calls name, or null. */
function invLocationId() {
  return signinState.selectedLocation || null;
}

/**
 * The notification page; company staff working for a buyer get none, without a call.
 * @returns {Promise<NotificationsPageAnswer>}
 */
async function invNotifications() {
  if (signinState.context && signinState.context.access_type === INV_GROUP_ACCESS) return { unread: 0, rows: [] };
  return rpc('quenor_notifications_page_v316', { p_limit: INV_NOTICE_LIMIT });
}

/**
 * The time a shipment counts from for "newest": dispatched, else created, else the epoch.
 * @param {ReceivingShipment|ReceivingSample} s
 */
function invShipmentTime(s) {
  const time = Date.parse(s.dispatched_at || s.created_at || '');
  return Number.isNaN(time) ? 0 : time;
}

/**
 * The newest incoming shipment: production shipments dispatched or being received and every
 * listed sample shipment, the latest first; on equal times production comes first.
 * @param {ReceivingShipment[]} production
 * @param {ReceivingSample[]} samples
 * @returns {ReceivingRow|null}
 */
function newestIncoming(production, samples) {
  /** @type {ReceivingRow|null} */
  let best = null;
  const consider = (/** @type {ReceivingRow} */ row) => {
    if (!best || invShipmentTime(row.shipment) > invShipmentTime(best.shipment)) best = row;
  };
  production
    .filter((s) => s.status === SHIP_STATUS.DISPATCHED || s.status === SHIP_STATUS.RECEIVING)
    .forEach((shipment) => consider({ shipment, sample: false }));
  samples.forEach((shipment) => consider({ shipment, sample: true }));
  return best;
}

/** Draws the newest incoming shipment on the overview, with its view button bound. */
function renderInvLatest() {
  const latest = newestIncoming(invState.invShipments, invState.invSamples);
  const box = $('iLatest');
  if (!latest) {
    box.innerHTML = '<div class="empty">No incoming shipments.</div>';
    return;
  }
  const s = latest.shipment;
  box.innerHTML = latest.sample === true ? sampleShipmentCardV352(latest.shipment) : shipmentCard(latest.shipment, true);
  box.querySelectorAll('[data-view-ship]').forEach((b) => b.addEventListener('click', () => selectInvShipment(String(s.id), true)));
  box.querySelectorAll('[data-view-sample]').forEach((b) => b.addEventListener('click', () => selectInvSampleV352(String(s.id), true)));
}

/** Reloads the whole workspace; a failure leaves what was drawn and goes to the caller. */
async function refreshInventory() {
  const client = invClientId();
  const locationId = invLocationId();
  const [dashboard, production, samples, alerts, notices] = await Promise.all([
    rpc('quenor_inventory_dashboard_v299', { p_client_id: client, p_day_start: invDayStart(), p_location_id: locationId }),
    rpc('quenor_shipments_page_v314', { p_limit: INV_SHIPMENT_LIMIT, p_offset: 0 }),
    rpc('quenor_sample_shipments_page_v347', { p_limit: INV_SHIPMENT_LIMIT, p_offset: 0 }),
    rpc('quenor_inventory_alerts_v316', { p_limit: INV_ALERT_LIMIT }),
    invNotifications(),
  ]);
  invState.invShipments = ((production && production.rows) || []).filter(shipmentMetaVisible);
  invState.invSamples = ((samples && samples.rows) || []).filter((s) => s.status !== SHIP_STATUS.BUILDING);
  $('iOnHand').textContent = fmt(dashboard && dashboard.on_hand);
  $('iReceived').textContent = fmt(dashboard && dashboard.received);
  $('iIncoming').textContent = fmt(alerts && alerts.incoming_shipments);
  $('iUnread').textContent = fmt(notices && notices.unread);
  renderInvShipmentList();
  renderInvLatest();
  renderAlerts('i', alerts, notices);
  await loadInvStock();
  await loadInvActivity();
}

/** Reloads the ACTIVITY list; a failure goes to the caller. */
async function loadInvActivity() {
  const answer = await rpc('quenor_inventory_activity_page_v299', {
    p_search: '',
    p_operation: '',
    p_limit: INV_ACTIVITY_LIMIT,
    p_offset: 0,
    p_client_id: invClientId(),
    p_location_id: invLocationId(),
  });
  renderActivityCards($('iActivity'), (answer && answer.rows) || []);
}
