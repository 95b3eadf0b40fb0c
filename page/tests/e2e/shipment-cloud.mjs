// The real quenor-cloud for the shipment workspace's browser tests and benchmarks: started on a
// temporary data folder at a free loopback port, seeded through its own command line (a buyer,
// its locations, a shipment staff account, a small style registry) and called directly the way
// the page calls it, to prepare SKUs and to check what the page did.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { PAGE_DIR } from './harness.mjs';

/** The service under test: the built one, or another given in QUENOR_CLOUD_BINARY. */
export const CLOUD_BINARY = process.env.QUENOR_CLOUD_BINARY || path.resolve(PAGE_DIR, '..', 'build', 'cloud', 'quenor-cloud');

/** The shipment staff account the tests sign in with. */
export const SHIPMENT_STAFF = { email: 'shipment@nordwind.test', password: 'Scan-floor-2026!' };

/** The buyer's registry: origin, style code, name, department, year, PO number, price, cost. */
const REGISTRY = [
  ['Sri Lanka', 'H26002', 'Ribbed Tee', 'Knitwear', '2026', 'PO-7001', '24.00', '9.50'],
  ['Sri Lanka', 'H26003', 'Boxy Shirt', 'Wovens', '2026', 'PO-7002', '39.00', '14.00'],
  ['Sri Lanka', 'H26020', 'Oversized Hoodie', 'Fleece', '2026', 'PO-7003', '59.00', '21.00'],
  ['Sri Lanka', 'MC010', 'Merino Cardigan', 'Knitwear', '2025', 'PO-6110', '89.00', '31.00'],
  ['Bangladesh', 'H26002', 'Ribbed Tee', 'Knitwear', '2026', 'PO-8001', '24.00', '9.00'],
];

/** A free TCP port on the loopback interface. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * fetch() for this test's own HTTPS service: `ca` is the certificate authority (PEM) to trust for
 * it alone. Answers what fetch answers as far as these helpers read it (ok, status, text, json).
 */
function fetchTrusting(ca, url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = https.request(url, { method, headers, ca }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        resolve({
          ok: res.statusCode >= 200 && res.statusCode < 300, status: res.statusCode,
          text: async () => text, json: async () => JSON.parse(text),
        });
      });
    });
    req.on('error', reject);
    req.end(body);
  });
}

/**
 * Starts quenor-cloud on a fresh data folder, its records in SQLite there or, with `databaseUrl`,
 * in that (empty) PostgreSQL database (see pg-cluster.mjs); `env` adds settings. The service and
 * its command line get this process's environment too. `stop()` ends it and removes the folder.
 * With `tls` ({ ca }: the authority that issued the certificate named in `env`) the service is
 * reached over HTTPS; `port` picks the port (default: a free one).
 * @param {{databaseUrl?: string, env?: Record<string, string>, tls?: {ca: string}, port?: number}} [options]
 * @returns {Promise<{url:string, key:string, cli:Function, rpc:Function, signIn:Function, stop:Function}>}
 */
export async function startCloud({ databaseUrl = '', env: extraEnv = {}, tls = null, port: chosenPort = 0 } = {}) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'quenor-cloud-ship-'));
  const env = { ...process.env, ...extraEnv, QUENOR_CLOUD_DATA: data };
  if (databaseUrl) env.QUENOR_CLOUD_DATABASE_URL = databaseUrl;
  const cli = (args, input) => execFileSync(CLOUD_BINARY, args, { env, input, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] });
  let key;
  try {
    cli(['init', '--data', data]);
    key = cli(['key', '--data', data]).trim().split('\n').pop().trim();
  } catch (e) {
    fs.rmSync(data, { recursive: true, force: true });
    throw e;
  }
  const port = chosenPort || await freePort();
  const url = `${tls ? 'https' : 'http'}://127.0.0.1:${port}`;
  const call = tls ? (target, options) => fetchTrusting(tls.ca, target, options) : fetch;
  let proc;
  let log = '';
  /** Starts the service on the folder and port, and waits until it answers. */
  async function launch() {
    proc = spawn(CLOUD_BINARY, ['serve', '--data', data, '--listen', `127.0.0.1:${port}`], {
      env, stdio: ["ignore", "ignore", "pipe"],
    });
    proc.stderr.on('data', (d) => { log = (log + d).slice(-20000); });
    const deadline = Date.now() + 15_000;
    for (;;) {
      try {
        await call(`${url}/`);
        return;
      } catch (e) {
        if (proc.exitCode !== null || Date.now() > deadline) {
          proc.kill();
          throw new Error(`quenor-cloud did not start: ${log}`);
        }
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }
  try {
    await launch();
  } catch (e) {
    fs.rmSync(data, { recursive: true, force: true });
    throw e;
  }

  /** Password sign-in; gives the session record as the page keeps it (with expires_at). */
  async function signIn(email, password) {
    const res = await call(`${url}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { apikey: key, 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password }),
    });
    const body = await res.json();
    if (!res.ok) throw new Error(`sign-in failed: ${JSON.stringify(body)}`);
    return { ...body, expires_at: Math.floor(Date.now() / 1000) + (body.expires_in || 3600) };
  }

  /** Calls a database function as a signed-in session; a refusal throws its message. */
  async function rpc(auth, name, args = {}) {
    const res = await call(`${url}/rest/v1/rpc/${name}`, {
      method: 'POST',
      headers: {
        apikey: key, Authorization: `Bearer ${auth.access_token}`,
        'Content-Type': 'application/json', Accept: 'application/json',
      },
      body: JSON.stringify(args),
    });
    const text = await res.text();
    const body = text ? JSON.parse(text) : {};
    if (!res.ok) throw new Error(`${name}: ${body.message || res.status}`);
    return body;
  }

  /** Ends the service and waits for it to exit; its data stay. */
  async function halt() {
    if (proc.exitCode !== null || proc.signalCode !== null) return;
    const exited = new Promise((r) => proc.once('exit', r));
    proc.kill('SIGTERM');
    await Promise.race([exited, new Promise((r) => setTimeout(r, 3000))]);
    if (proc.exitCode === null && proc.signalCode === null) {
      proc.kill('SIGKILL');
      await exited;
    }
  }

  async function stop() {
    await halt();
    fs.rmSync(data, { recursive: true, force: true });
  }

  // halt() and resume() stop the service and start it again on the same data and port, as an
  // outage of the cloud looks to the page.
  return { url, key, data, cli, rpc, signIn, stop, halt, resume: launch, log: () => log };
}

/**
 * Seeds one buyer for the shipment workspace: its locations, a shipment staff account and the
 * style registry (plus `extraStyles`, codes registered for Sri Lanka). Registers the production
 * SKUs of H26002 Navy (slot 07) in Sri Lanka in `sizes` by adding each once to a draft and
 * emptying it again, so that they can be scanned.
 * @returns {Promise<{auth: object, barcodes: string[]}>}
 */
export async function seedShipmentBuyer(cloud, { sizes = ['S', 'M'], extraStyles = [] } = {}) {
  const d = ['--data', cloud.data];
  cloud.cli(['buyer', 'add', '--code', 'NORD', '--name', 'Nordwind Apparel', ...d]);
  cloud.cli(['buyer', 'add', '--code', 'OTHR', '--name', 'Other Buyer', ...d]);
  cloud.cli(['location', 'add', '--name', 'Toronto Warehouse', '--type', 'warehouse', '--buyer', 'NORD', '--default', ...d]);
  cloud.cli(['location', 'add', '--name', 'Colombo Facility', '--type', 'shipping_facility', '--buyer', 'NORD', '--origin', 'Sri Lanka', ...d]);
  cloud.cli(['user', 'add', '--email', SHIPMENT_STAFF.email, '--role', 'shipment_facility', '--buyer', 'NORD', ...d],
    SHIPMENT_STAFF.password + '\n');
  const csv = path.join(cloud.data, 'registry.csv');
  fs.writeFileSync(csv, ['origin,style_code,name,department,year,po_number,unit_price,unit_cost',
    ...REGISTRY.map((row) => row.join(',')),
    ...extraStyles.map((code) => ['Sri Lanka', code, `Style ${code}`, 'Bench', '2026', `PO-${code}`, '10.00', '4.00'].join(',')),
  ].join('\n') + '\n');
  cloud.cli(['styles', 'import', csv, '--buyer', 'NORD', ...d]);

  const auth = await cloud.signIn(SHIPMENT_STAFF.email, SHIPMENT_STAFF.password);
  const barcodes = await registerSkus(cloud, auth, 'H26002', 'Navy', 7, sizes);
  return { auth, barcodes };
}

/**
 * Makes production SKUs exist for one style colour in the given sizes (of `origin`, Sri Lanka
 * unless told) and leaves no pieces behind: each is added once to the open draft, then its line
 * is set to 0.
 * @returns {Promise<string[]>} the barcodes, in the order of `sizes`
 */
export async function registerSkus(cloud, auth, style, colour, slot, sizes, origin = 'Sri Lanka') {
  await cloud.rpc(auth, 'quenor_shipment_colour_save_v326', {
    p_origin_country: origin, p_style_code: style, p_colour: colour, p_colour_slot: slot,
  });
  const barcodes = [];
  for (const size of sizes) {
    const added = await cloud.rpc(auth, 'quenor_shipment_draft_manual_v322', {
      p_shipment_id: null, p_origin_country: origin, p_style_code: style, p_colour: colour,
      p_colour_slot: slot, p_size: size, p_qty: 1,
    });
    const preview = await cloud.rpc(auth, 'quenor_shipment_manual_preview_v322', {
      p_origin_country: origin, p_style_code: style, p_colour: colour, p_colour_slot: slot, p_size: size,
    });
    await cloud.rpc(auth, 'quenor_shipment_draft_set_qty_v321', {
      p_shipment_id: added.shipment_id, p_barcode: preview.barcode, p_qty: 0,
    });
    barcodes.push(preview.barcode);
  }
  return barcodes;
}

/**
 * Whether the service has a database function or server function of this path at all: an
 * unknown one answers 404 with the code PGRST202 or NOT_FOUND. Tests of functions that are still
 * on their way to the service skip (and say so) until it has them.
 */
export async function cloudHas(cloud, auth, functionPath) {
  const res = await fetch(`${cloud.url}${functionPath}`, {
    method: 'POST',
    headers: { apikey: cloud.key, Authorization: `Bearer ${auth.access_token}`, 'Content-Type': 'application/json' },
    body: '{}',
  });
  const body = await res.json().catch(() => ({}));
  return !(res.status === 404 && ['PGRST202', 'NOT_FOUND'].includes(body.code));
}
