// The real quenor-cloud for the sales terminal's and the owner's browser tests: the shipment
// buyer of shipment-cloud.mjs with a retail store, the accounts of the desks that sell, receive,
// own and buy, and stock put there the way the inventory desk does it (a dispatched shipment
// received piece by piece), then sales made the way the terminal makes them.
import { randomUUID } from 'node:crypto';
import { seedShipmentBuyer, registerSkus } from './shipment-cloud.mjs';

export const SALES_STAFF = { email: 'till@nordwind.test', password: 'Till-floor-2026!' };
export const INVENTORY_STAFF = { email: 'stock@nordwind.test', password: 'Stock-floor-2026!' };
export const OWNER = { email: 'owner@quenor.test', password: 'Owner-desk-2026!' };
export const BUYER_ACCOUNT = { email: 'buyer@nordwind.test', password: 'Buyer-view-2026!' };

/**
 * Adds an account with a role (and its buyer) through the command line.
 * @param {{email: string, password: string}} who
 * @param {string} role
 * @param {string} [buyer] buyer code
 */
export function addAccount(cloud, who, role, buyer) {
  cloud.cli(['user', 'add', '--email', who.email, '--role', role, ...(buyer ? ['--buyer', buyer] : []), '--data', cloud.data],
    who.password + '\n');
}

/**
 * The buyer NORD with its Toronto Warehouse (default) and a Queen St Store, the registry of
 * shipment-cloud.mjs, H26002 Navy in S and M and H26003 White in M, and signed-in sessions of the
 * shipment, inventory and sales desks. Buyer OTHR gets H26002 Navy S of its own.
 */
export async function seedSalesBuyer(cloud) {
  const seeded = await seedShipmentBuyer(cloud);
  const d = ['--data', cloud.data];
  cloud.cli(['location', 'add', '--name', 'Queen St Store', '--type', 'retail_store', '--buyer', 'NORD', ...d]);
  const [shirtM] = await registerSkus(cloud, seeded.auth, 'H26003', 'White', 3, ['M']);
  addAccount(cloud, INVENTORY_STAFF, 'inventory_manager', 'NORD');
  addAccount(cloud, SALES_STAFF, 'sales_erp', 'NORD');
  // Another buyer's garment with the same style code.
  const otherShip = { email: 'ship@other.test', password: 'Other-floor-2026!' };
  addAccount(cloud, otherShip, 'shipment_facility', 'OTHR');
  cloud.cli(['styles', 'import', `${cloud.data}/registry.csv`, '--buyer', 'OTHR', ...d]);
  const [otherS] = await registerSkus(cloud, await cloud.signIn(otherShip.email, otherShip.password), 'H26002', 'Navy', 7, ['S']);
  const inventory = await cloud.signIn(INVENTORY_STAFF.email, INVENTORY_STAFF.password);
  const sales = await cloud.signIn(SALES_STAFF.email, SALES_STAFF.password);
  const context = await cloud.rpc(sales, 'quenor_company_session_context_v299', {});
  const store = context.locations.find((l) => l.name === 'Queen St Store');
  const warehouse = context.locations.find((l) => l.name === 'Toronto Warehouse');
  return {
    ship: seeded.auth, inventory, sales,
    teeS: seeded.barcodes[0], teeM: seeded.barcodes[1], shirtM, otherS,
    storeId: String(store.id), warehouseId: String(warehouse.id),
  };
}

/**
 * Sends one scan event per entry in a fresh scanner session of `auth`.
 * @param {Array<[string, string, string, string|null]>} events barcode, operation, reference, location id
 */
export async function scanAll(cloud, auth, events) {
  const { session_id: session } = await cloud.rpc(auth, 'quenor_scanner_start_session', { p_device_id: 'mobile-seed' });
  for (const [barcode, operation, reference, location] of events) {
    await cloud.rpc(auth, 'quenor_scanner_scan_batch', {
      p_session_id: session,
      p_device_id: 'mobile-seed',
      p_events: [{
        event_id: randomUUID(), barcode, operation, reference, location_id: location, physical_scans: 1,
        delta: operation.endsWith('_sale') ? -1 : 1,
      }],
    });
  }
}

/**
 * Puts stock in: one dispatched shipment holding one piece of each garment, then `count` pieces
 * of each received at its location (pieces beyond the manifest count as extra).
 * @param {Array<[string, number, string|null]>} pieces barcode, count, location id
 * @returns {Promise<string>} the shipment's reference
 */
export async function receiveStock(cloud, s, pieces) {
  let draft = '';
  for (const [barcode] of pieces) {
    const added = await cloud.rpc(s.ship, 'quenor_shipment_draft_add_v314',
      { p_shipment_id: null, p_origin_country: 'Sri Lanka', p_barcode: barcode, p_qty: 1 });
    draft = added.shipment_id;
  }
  const { reference } = await cloud.rpc(s.ship, 'quenor_shipment_dispatch_v314', { p_shipment_id: draft });
  const events = [];
  for (const [barcode, count, location] of pieces) {
    for (let i = 0; i < count; i++) events.push([barcode, 'receive_shipment', reference, location]);
  }
  await scanAll(cloud, s.inventory, events);
  return reference;
}
