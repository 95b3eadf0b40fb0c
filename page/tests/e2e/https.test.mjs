// The page over HTTPS, as a company deploys it: quenor-cloud serves TLS itself with a certificate
// from an authority made in this test, and serves the page at its own address. Chromium is told
// to accept exactly that certificate's public key (--ignore-certificate-errors-spki-list, the
// key's SHA-256); it signs in through the form and scans a piece into the shipment draft.
import assert from 'node:assert/strict';
import { execSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { CHROMIUM_ARGS, buildPageHtml, launchBrowser, waitText, WAIT } from './harness.mjs';
import { CLOUD_BINARY, SHIPMENT_STAFF, freePort, seedShipmentBuyer, startCloud } from './shipment-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;

let dir;
let cloud;
let skuS;
let spki;

/** An authority and a certificate it issued for 127.0.0.1, in `folder` (openssl's command line). */
function makeCertificates(folder) {
  const run = (command) => execSync(command, { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
  const ec = '-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes';
  run(`openssl req -x509 ${ec} -days 2 -subj '/CN=Quenor Browser Test Authority' -keyout ca.key -out ca.pem` +
    ' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign');
  fs.writeFileSync(path.join(folder, 'server.ext'), 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n');
  run(`openssl req -new ${ec} -subj '/CN=127.0.0.1' -keyout server.key -out server.csr`);
  run('openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out server.pem');
  // The public key's SHA-256 in base64: what Chromium's list of accepted keys takes.
  return run('openssl x509 -in server.pem -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64')
    .toString().trim();
}

before(async () => {
  if (skip) return;
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenor-https-'));
  spki = makeCertificates(dir);
  const port = await freePort();
  const url = `https://127.0.0.1:${port}`;
  // The page the service serves at its own address, built for that address.
  const pageFile = path.join(dir, 'index.html');
  cloud = await startCloud({
    port,
    tls: { ca: fs.readFileSync(path.join(dir, 'ca.pem')) },
    env: {
      QUENOR_CLOUD_TLS_CERTIFICATE_FILE: path.join(dir, 'server.pem'),
      QUENOR_CLOUD_TLS_KEY_FILE: path.join(dir, 'server.key'),
      QUENOR_CLOUD_PAGE: pageFile,
      QUENOR_CLOUD_PASSWORD_HASHING: 'min',
    },
  });
  assert.equal(cloud.url, url);
  // The key is known once the service has made it; the page is read from its file per request.
  fs.writeFileSync(pageFile, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }));
  [skuS] = (await seedShipmentBuyer(cloud)).barcodes;
});

after(async () => {
  await cloud?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test('the page signs in and scans over HTTPS from the service\'s own address', { skip }, async (t) => {
  const browser = await launchBrowser(t, { args: [...CHROMIUM_ARGS, `--ignore-certificate-errors-spki-list=${spki}`] });
  const context = await browser.newContext();
  const page = await context.newPage();
  const insecure = [];
  page.on('request', (r) => { if (!r.url().startsWith(`${cloud.url}/`)) insecure.push(r.url()); });
  const answer = await page.goto(`${cloud.url}/`);
  assert.equal(answer.status(), 200);
  assert.equal(await page.evaluate(() => window.isSecureContext), true);

  await page.evaluate(() => document.getElementById('quenorAppLoader')?.remove());
  await page.waitForFunction(() => document.body.dataset.boot === 'done', null, WAIT);
  await page.fill('#ownerEmail', SHIPMENT_STAFF.email);
  await page.fill('#ownerPassword', SHIPMENT_STAFF.password);
  await page.click('#ownerLogin');
  await page.waitForFunction(() => !document.getElementById('shipmentWorkspace').classList.contains('hidden'), null, WAIT);

  await page.click('#countrySL');
  await waitText(page, 'scanStatus', 'Ready. First scan creates shared cloud draft.');
  const added = page.waitForResponse((r) => r.url() === `${cloud.url}/rest/v1/rpc/quenor_shipment_draft_add_v314`, WAIT);
  await page.fill('#scanInput', skuS);
  await page.press('#scanInput', 'Enter');
  await waitText(page, 'sumPieces', '1');
  const draftId = (await (await added).json()).shipment_id;
  assert.deepEqual(insecure, [], 'every request went to the service over HTTPS');

  // The piece is in the cloud's draft, as another device reads it.
  const auth = await cloud.signIn(SHIPMENT_STAFF.email, SHIPMENT_STAFF.password);
  const draft = await cloud.rpc(auth, 'quenor_shipment_detail_v314', { p_shipment_id: draftId });
  assert.deepEqual((draft.rows || []).filter((r) => r.expected > 0).map((r) => [r.barcode, r.expected]), [[skuS, 1]]);
});

test('without the test authority\'s key accepted, Chromium refuses the service\'s certificate', { skip }, async (t) => {
  const browser = await launchBrowser(t);
  const context = await browser.newContext();
  const page = await context.newPage();
  await assert.rejects(page.goto(`${cloud.url}/`), /ERR_CERT_AUTHORITY_INVALID/);
});
