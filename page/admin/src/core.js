// The console's page state and value rules: element lookup, escaping, status lines, times, and the
// words it shows for roles, account states and audit rows. Everything here is pure except `$`,
// `setStatus` and `showOnly` (the document). Nothing here calls the service.

/**
 * The page state of the console, written by its pieces.
 * @type {{
 *   auth: any, email: string, page: string,
 *   accounts: any[], buyers: {code: string, name: string}[], roles: string[],
 *   company: any, editingUserId: string, editingBuyerCode: string, editingLocationId: string,
 *   registryCsv: string, registryPreviewed: boolean, auditOffset: number, auditPeople: any[],
 *   searchTimer: any
 * }}
 */
const consoleState = {
  auth: null,
  email: '',
  page: 'accounts',
  accounts: [],
  buyers: [],
  roles: [],
  company: null,
  editingUserId: '',
  editingBuyerCode: '',
  editingLocationId: '',
  registryCsv: '',
  registryPreviewed: false,
  auditOffset: 0,
  auditPeople: [],
  searchTimer: null,
};

const NO_VALUE_TEXT = '—';

/**
 * The document's element with this id (typed as a form field, as the console reads and writes controls).
 * @param {string} id
 * @returns {HTMLInputElement}
 */
function $(id) {
  return /** @type {HTMLInputElement} */ (document.getElementById(id));
}

/**
 * Writes a message to a status line; kind is 'ok', 'warn', 'bad' or '' (neutral).
 * @param {string} id
 * @param {string} message
 * @param {string} [kind]
 */
function setStatus(id, message, kind = '') {
  const line = $(id);
  line.className = kind ? 'status ' + kind : 'status';
  line.textContent = message;
}

/**
 * Shows the element with id `show` among `ids` and hides the others.
 * @param {string[]} ids
 * @param {string} show
 */
function showOnly(ids, show) {
  for (const id of ids) $(id).classList.toggle('hidden', id !== show);
}

/**
 * Text made safe to insert into markup; null and undefined give the empty text.
 * @param {*} value
 */
function esc(value) {
  return String(value ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

/* ---- Words ---- */

const ROLE_LABELS = {
  owner: 'Owner',
  shipment_facility: 'Shipment staff',
  inventory_manager: 'Inventory manager',
  sales_erp: 'Sales staff',
  group: 'Group staff',
  buyer: 'Buyer account',
  company: 'Company, no workspace',
};

/**
 * How a role is shown: "Sales staff" for sales_erp; an unknown role as it is.
 * @param {string} role
 */
function roleLabel(role) {
  return /** @type {Record<string, string>} */ (ROLE_LABELS)[role] || String(role || '');
}

/**
 * How an account's state is shown.
 * @param {string} state active | disabled | no_password
 */
function stateLabel(state) {
  if (state === 'disabled') return 'Disabled';
  if (state === 'no_password') return 'Waiting for its password';
  return 'Active';
}

/**
 * A time as the console shows it: the local day and minute ("2026-09-18 14:05"), or a dash.
 * @param {string|null|undefined} iso
 */
function whenText(iso) {
  if (!iso) return NO_VALUE_TEXT;
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return String(iso);
  const two = (/** @type {number} */ n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/**
 * An amount of money as the preview shows it ("24.00"), or a dash for none.
 * @param {number|null|undefined} amount
 */
function amountText(amount) {
  return amount === null || amount === undefined ? NO_VALUE_TEXT : Number(amount).toFixed(2);
}

/**
 * "before → after" when the two differ, else the one value.
 * @param {string} before
 * @param {string} after
 */
function changeText(before, after) {
  return before === after ? before : `${before} → ${after}`;
}

/**
 * The start of a local day (a date field's "2026-09-18") as the service's time text, or '' for
 * none; with `next`, the start of the day after (an end that includes the day).
 * @param {string} day
 * @param {boolean} [next]
 */
function dayStartIso(day, next = false) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(day || ''));
  if (!m) return '';
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + (next ? 1 : 0));
  return d.toISOString();
}

/* ---- Set-password links ---- */

/**
 * The link as the account opens it: the service's own address when it gave one, else this
 * console's address.
 * @param {string} url
 * @param {string} origin
 */
function absoluteLink(url, origin) {
  return new URL(String(url || ''), origin).href;
}

/**
 * The message the owner sends with a set-password link.
 * @param {'new'|'reset'} why a new account, or a forgotten password
 * @param {{email: string, display_name?: string}} account
 * @param {{url: string, expires_at: string}} link
 * @param {string} origin the console's address, for a link without one
 */
function linkMessage(why, account, link, origin) {
  const greeting = `Hello ${account.display_name || account.email},`;
  const opening = why === 'new'
    ? `your Quenor Global Inventory account ${account.email} is ready. Choose its password here:`
    : `here is a link to choose a new password for your Quenor Global Inventory account ${account.email}:`;
  return [
    greeting,
    '',
    opening,
    absoluteLink(link.url, origin),
    '',
    `The link works once, until ${whenText(link.expires_at)}. Then sign in to the app with ${account.email} and your new password.`,
  ].join('\n');
}

/**
 * The e-mail and token a set-password page's address carries after "#".
 * @param {string} hash location.hash
 */
function linkFromFragment(hash) {
  const params = new URLSearchParams(String(hash || '').replace(/^#/, ''));
  return { email: params.get('email') || '', token: params.get('token') || '' };
}

/* ---- Audit rows ---- */

const AUDIT_KIND_LABELS = {
  account: 'Account', buyer: 'Buyer', location: 'Location', registry: 'Style registry',
  correction: 'Correction', delete: 'Deletion', stock_adjustment: 'Stock adjustment', close: 'Close',
};

const AUDIT_ACTION_LABELS = {
  account_added: 'account added', role_changed: 'role changed', buyers_changed: 'buyers changed',
  name_changed: 'name changed', account_disabled: 'account disabled', account_enabled: 'account enabled',
  password_link: 'set-password link given', password_set: 'password set',
  buyer_added: 'buyer added', buyer_renamed: 'buyer renamed',
  location_added: 'location added', location_changed: 'location changed', location_retired: 'location retired',
  location_restored: 'location returned to use', location_deleted: 'location deleted',
  styles_imported: 'styles imported',
  draft_set_qty: 'draft quantity set', draft_line_removed: 'draft line removed', manifest_remove: 'manifest pieces removed',
  colour_renamed: 'colour renamed', colour_deleted: 'colour deleted',
  stock_adjustment: 'stock corrected', stock_delete: 'stock item deleted',
  fabric_quantity_correction: 'fabric roll quantity corrected', shipment_closed: 'receiving closed',
};

/**
 * How an audit kind is shown.
 * @param {string} kind
 */
function auditKindLabel(kind) {
  return /** @type {Record<string, string>} */ (AUDIT_KIND_LABELS)[kind] || kind;
}

/**
 * What an audit row changed: "sales@x.example · role changed".
 * @param {{action: string, subject: string}} row
 */
function auditWhat(row) {
  const action = /** @type {Record<string, string>} */ (AUDIT_ACTION_LABELS)[row.action] || row.action;
  return row.subject ? `${row.subject} · ${action}` : action;
}

/**
 * The change of an audit row, before and after, as far as it has them.
 * @param {{action: string, before: string, after: string}} row
 */
function auditChange(row) {
  const before = String(row.before || '');
  const after = String(row.after || '');
  if (row.action === 'shipment_closed') return `${before} expected · ${after} received`;
  if (row.action === 'password_link') return `works until ${whenText(after)}`;
  if (before && after) return `${before} → ${after}`;
  if (before) return `was ${before}`;
  return after;
}

/**
 * Who made an audited change: the account's name and e-mail, or the command line.
 * @param {{by_email?: string|null, by_name?: string|null}} row
 */
function auditWho(row) {
  if (!row.by_email) return 'command line';
  return row.by_name ? `${row.by_name} · ${row.by_email}` : row.by_email;
}
