// The company console in Chromium against the real quenor-cloud, on SQLite and on PostgreSQL:
// the owner adds a sales account, which chooses its password through its set-password link and
// signs into the app's SELL terminal; the owner resets a password and the old one is refused;
// a registry CSV with a bad row shows the row's reason and applies nothing, then applies once
// fixed; the last owner cannot be disabled; a sales account is turned away from the console and
// gets 403 from every console function. Screenshots: build/screenshots/console-*.png.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildConsole } from '../../admin/build.mjs';
import { PAGE_DIR, WAIT, buildPageHtml, dismissLoader, launchBrowser, servePage, waitText } from './harness.mjs';
import { HAVE_POSTGRES, startPgCluster } from './pg-cluster.mjs';
import { CLOUD_BINARY, startCloud } from './shipment-cloud.mjs';

const SHOT_DIR = path.join(PAGE_DIR, '..', 'build', 'screenshots');
const OWNER = { email: 'owner@quenor.test', password: 'Owner-desk-2026!' };
const CLERK = { email: 'clerk@quenor.test', name: 'Nimali Clerk' };

/** Every database function of the console (each takes an owner's sign-in only). */
const CONSOLE_FUNCTIONS = [
  'quenor_console_accounts', 'quenor_console_account_add', 'quenor_console_account_change',
  'quenor_console_account_disable', 'quenor_console_account_enable', 'quenor_console_password_link',
  'quenor_console_company', 'quenor_console_buyer_add', 'quenor_console_buyer_rename',
  'quenor_console_location_add', 'quenor_console_location_edit', 'quenor_console_location_retire',
  'quenor_console_location_delete', 'quenor_console_styles_preview', 'quenor_console_styles_apply',
  'quenor_console_audit',
];

const HEADER = 'origin,style code,name,department,year,PO number,unit price,unit cost';
const GOOD_ROWS = ['Sri Lanka,H27001,Linen Shirt,Wovens,2027,PO-9001,49.00,18.50', 'Bangladesh,H27002,Cargo Short,Bottoms,2027,PO-9002,39.00,12.00'];
const BAD_ROW = 'Sri Lanka,H27003,Rain Jacket,Outerwear,2027,PO-9003,12.5.0,20.00';

const skipNoCloud = fs.existsSync(CLOUD_BINARY) ? false : 'quenor-cloud is not built (build/cloud/quenor-cloud)';
const engines = [
  ['SQLite', skipNoCloud],
  ['PostgreSQL', skipNoCloud || (HAVE_POSTGRES ? false : 'PostgreSQL is not installed (scripts/setup)')],
];

for (const [engine, skip] of engines) {
  describe(`the company console on ${engine}`, { skip }, () => {
    let pg;
    let cloud;
    let browser;
    let app;
    let consoleFile;

    before(async () => {
      fs.mkdirSync(SHOT_DIR, { recursive: true });
      process.env.QUENOR_CLOUD_PASSWORD_HASHING = 'min';
      // The console as built from these sources, served by the cloud under test.
      consoleFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quenor-console-')), 'index.html');
      fs.writeFileSync(consoleFile, buildConsole());
      if (engine === 'PostgreSQL') pg = startPgCluster();
      cloud = await startCloud({ databaseUrl: pg ? pg.database() : '', env: { QUENOR_CLOUD_ADMIN: consoleFile } });
      const d = ['--data', cloud.data];
      cloud.cli(['buyer', 'add', '--code', 'NORD', '--name', 'Nordwind Apparel', ...d]);
      cloud.cli(['location', 'add', '--name', 'Toronto Warehouse', '--type', 'warehouse', '--buyer', 'NORD', '--default', ...d]);
      cloud.cli(['user', 'add', '--email', OWNER.email, '--role', 'owner', '--name', 'Desk Owner', ...d], OWNER.password + '\n');
      browser = await launchBrowser();
      app = await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }));
    });
    after(async () => {
      await browser?.close();
      await app?.close();
      await cloud?.stop();
      pg?.stop();
      if (consoleFile) fs.rmSync(path.dirname(consoleFile), { recursive: true, force: true });
    });

    /** A fresh browser context on a page of the cloud, with its script errors collected. */
    async function open(t, url) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
      t.after(() => context.close());
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      // Every confirmation of the console is accepted.
      page.on('dialog', (dialog) => dialog.accept());
      await page.goto(url);
      return { page, errors };
    }

    /** The console signed in as `who`; waits for the accounts list. */
    async function signIntoConsole(t, who = OWNER) {
      const { page, errors } = await open(t, `${cloud.url}/admin`);
      await page.fill('#consoleEmail', who.email);
      await page.fill('#consolePassword', who.password);
      await page.click('#consoleSignInBtn');
      await page.waitForSelector('#consoleView:not(.hidden) #accRows tr[data-email]', WAIT);
      return { page, errors };
    }

    /** The set-password link in the message the console shows for sending. */
    async function linkShown(page) {
      await page.waitForSelector('#accLinkCard:not(.hidden)', WAIT);
      const message = await page.inputValue('#accLinkMessage');
      const link = /(http:\/\/\S+\/set-password#\S+)/.exec(message);
      assert.ok(link, message);
      return link[1];
    }

    /** Opens a set-password link as the account would and chooses `password`. */
    async function choosePassword(t, link, password) {
      const { page, errors } = await open(t, link);
      await waitText(page, 'setPasswordStatus', /^The link is valid until /);
      await page.fill('#setPasswordNew', password);
      await page.fill('#setPasswordAgain', password);
      await page.click('#setPasswordBtn');
      await waitText(page, 'setPasswordStatus', /^Your password is set\./);
      assert.equal(new URL(page.url()).hash, '', 'the spent link leaves the address bar');
      return { page, errors };
    }

    /** Signs into the app with `email` and `password`; gives the page. */
    async function signIntoApp(t, email, password) {
      const { page, errors } = await open(t, app.url);
      await dismissLoader(page);
      await page.waitForFunction(() => document.body.dataset.boot === 'done', null, WAIT);
      await page.fill('#ownerEmail', email);
      await page.fill('#ownerPassword', password);
      await page.click('#ownerLogin');
      return { page, errors };
    }

    /** The row of an account in the console's list. */
    const accountRow = (page, email) => page.locator(`#accRows tr[data-email="${email}"]`);

    test('the owner adds a sales account, which sets its password through its link and signs into the SELL terminal', async (t) => {
      const { page, errors } = await signIntoConsole(t);
      await page.fill('#accAddEmail', CLERK.email);
      await page.fill('#accAddName', CLERK.name);
      await page.selectOption('#accAddRole', 'sales_erp');
      await page.check('#accAddBuyers input[value="NORD"]');
      await page.click('#accAddBtn');
      await waitText(page, 'accAddStatus', `Account ${CLERK.email} added as Sales staff. Send it the message below.`);
      const link = await linkShown(page);
      assert.match(await page.inputValue('#accLinkMessage'), new RegExp(`^Hello ${CLERK.name},`));
      assert.match(await accountRow(page, CLERK.email).innerText(), /Sales staff\s+NORD\s+Waiting for its password/);
      if (engine === 'SQLite') await page.screenshot({ path: path.join(SHOT_DIR, 'console-accounts.png'), fullPage: true });

      const setter = await choosePassword(t, link, 'Clerk-till-2026');
      if (engine === 'SQLite') await setter.page.screenshot({ path: path.join(SHOT_DIR, 'console-set-password.png') });
      const { page: app, errors: appErrors } = await signIntoApp(t, CLERK.email, 'Clerk-till-2026');
      await app.waitForSelector('#salesWorkspace:not(.hidden)', WAIT);
      await app.click('[data-sales-tab="terminal"]');
      await app.waitForSelector('#sScan', { state: 'visible', ...WAIT });
      assert.deepEqual([...errors, ...setter.errors, ...appErrors], []);
    });

    test('the owner resets a password: the account sets a new one through the link and the old one is refused', async (t) => {
      const who = { email: 'stock@quenor.test', password: 'Stock-old-2026' };
      cloud.cli(['user', 'add', '--email', who.email, '--role', 'inventory_manager', '--buyer', 'NORD', '--data', cloud.data],
        who.password + '\n');
      const { page, errors } = await signIntoConsole(t);
      await page.fill('#accSearch', 'stock@');
      await page.waitForFunction(() => document.querySelectorAll('#accRows tr[data-email]').length === 1, null, WAIT);
      await accountRow(page, who.email).locator('[data-acc-action="link"]').click();
      const link = await linkShown(page);
      assert.match(await page.inputValue('#accLinkMessage'), /choose a new password/);

      // A link the account cannot use: its token with another account's e-mail.
      const stolen = new URL(link);
      stolen.hash = stolen.hash.replace(encodeURIComponent(who.email), encodeURIComponent(OWNER.email));
      const other = await open(t, stolen.href);
      await waitText(other.page, 'setPasswordStatus', 'This set-password link belongs to another account.');
      assert.equal(await other.page.isDisabled('#setPasswordBtn'), true);

      await choosePassword(t, link, 'Stock-new-2026');
      const reused = await open(t, link);
      await waitText(reused.page, 'setPasswordStatus', 'This set-password link has already been used. Ask the owner for a new one.');
      const old = await signIntoApp(t, who.email, who.password);
      await waitText(old.page, 'loginStatus', /^Email or password was rejected\./);
      assert.ok(await old.page.isVisible('#forgotPasswordBtn'), 'the app keeps its "Forgot password?" link');
      const fresh = await signIntoApp(t, who.email, 'Stock-new-2026');
      await fresh.page.waitForSelector('#inventoryWorkspace:not(.hidden)', WAIT);
      assert.deepEqual([...errors, ...other.errors, ...reused.errors], []);
    });

    test('a registry CSV with one bad row shows its reason and applies nothing, then applies once fixed', async (t) => {
      const { page, errors } = await signIntoConsole(t);
      await page.click('[data-console-tab="registry"]');
      await page.waitForSelector('#regBuyer option[value="NORD"]', { state: 'attached', ...WAIT });
      const file = (rows) => ({ name: 'styles.csv', mimeType: 'text/csv', buffer: Buffer.from([HEADER, ...rows].join('\r\n') + '\r\n') });

      await page.setInputFiles('#regFile', file([...GOOD_ROWS, BAD_ROW]));
      await page.click('#regPreview');
      await waitText(page, 'regStatus', '1 row(s) are refused; nothing can be applied until the file is fixed.');
      assert.equal((await page.innerText('#regRefusedRows')).trim(), '4\tThe unit price "12.5.0" is not an amount such as 12.50.');
      assert.equal(await page.innerText('#regAddedCount'), '2');
      assert.equal(await page.isDisabled('#regApply'), true);
      if (engine === 'SQLite') await page.screenshot({ path: path.join(SHOT_DIR, 'console-registry-refused.png'), fullPage: true });
      const owner = await cloud.signIn(OWNER.email, OWNER.password);
      const stylesOfNord = async () =>
        (await cloud.rpc(owner, 'quenor_console_company')).buyers.find((b) => b.code === 'NORD').styles;
      assert.equal(await stylesOfNord(), 0, 'a preview writes nothing');

      await page.setInputFiles('#regFile', file(GOOD_ROWS));
      await page.click('#regPreview');
      await waitText(page, 'regStatus', 'Ready: 2 style(s) for NORD. Nothing is written until you apply.');
      await page.click('#regApply');
      await waitText(page, 'regStatus', 'Applied to NORD: 2 new style(s), 0 updated.');
      assert.equal(await stylesOfNord(), 2);
      assert.deepEqual(errors, []);
    });

    test('the last owner cannot be disabled, and the audit list shows who changed what', async (t) => {
      const { page, errors } = await signIntoConsole(t);
      await page.fill('#accSearch', OWNER.email);
      await page.waitForFunction(() => document.querySelectorAll('#accRows tr[data-email]').length === 1, null, WAIT);
      await accountRow(page, OWNER.email).locator('[data-acc-action="disable"]').click();
      await waitText(page, 'accStatus', `${OWNER.email} is the last active owner. Make another account an owner first.`);
      assert.match(await accountRow(page, OWNER.email).innerText(), /Active/);

      await page.click('[data-console-tab="audit"]');
      await page.waitForFunction(() => /styles imported/.test(document.getElementById('auditRows').textContent), null, WAIT);
      const audit = await page.innerText('#auditRows');
      assert.match(audit, /Desk Owner · owner@quenor\.test\tStyle registry\tNORD\tNORD · styles imported\t2 added · 0 updated/);
      assert.match(audit, /clerk@quenor\.test\tAccount\tNORD\tclerk@quenor\.test · password set/);
      assert.match(audit, /command line\tLocation\tNORD\tToronto Warehouse · location added/);
      await page.selectOption('#auditKind', 'account');
      await page.click('#auditShow');
      await page.waitForFunction(() => !/styles imported/.test(document.getElementById('auditRows').textContent), null, WAIT);
      assert.match(await page.innerText('#auditRows'), /account added/);
      if (engine === 'SQLite') await page.screenshot({ path: path.join(SHOT_DIR, 'console-audit.png'), fullPage: true });
      assert.deepEqual(errors, []);
    });

    test('a sales account is turned away from the console and gets 403 from every console function', async (t) => {
      const sales = { email: 'till@quenor.test', password: 'Till-floor-2026' };
      cloud.cli(['user', 'add', '--email', sales.email, '--role', 'sales_erp', '--buyer', 'NORD', '--data', cloud.data],
        sales.password + '\n');
      const { page, errors } = await open(t, `${cloud.url}/admin`);
      await page.fill('#consoleEmail', sales.email);
      await page.fill('#consolePassword', sales.password);
      await page.click('#consoleSignInBtn');
      await waitText(page, 'consoleSignInStatus', 'This account is not an owner. The company console is for owner accounts only.');
      assert.equal(await page.isHidden('#consoleView'), true);

      const auth = await cloud.signIn(sales.email, sales.password);
      for (const name of CONSOLE_FUNCTIONS) {
        const res = await fetch(`${cloud.url}/rest/v1/rpc/${name}`, {
          method: 'POST',
          headers: { apikey: cloud.key, Authorization: `Bearer ${auth.access_token}`, 'Content-Type': 'application/json' },
          body: '{}',
        });
        assert.equal(res.status, 403, name);
        assert.equal((await res.json()).message, 'Not permitted for this account.', name);
      }
      assert.deepEqual(errors, []);
    });
  });
}
