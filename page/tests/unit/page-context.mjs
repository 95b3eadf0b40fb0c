// Loads the joined page script into a `vm` context with small stand-ins for the browser:
// elements made on demand by id, local storage, fetch, crypto, window, location and console.
// Tests call the page's global functions on the returned context and read its page-level
// variables with `get`.
import vm from 'node:vm';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPage, loadSettings } from '../../build.mjs';

const PAGE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const TEST_SETTINGS = {
  backendUrl: 'https://cloud.test',
  apiKey: 'sb_publishable_test_key_0123456789abcdefghijklm',
  companyWebsite: 'https://www.quenorglobal.test',
};

let cachedScripts = null;

/** Every script block of the document, in document order, built once per run. */
export function pageScripts() {
  if (!cachedScripts) {
    const html = buildPage({ ...loadSettings(null, {}), ...TEST_SETTINGS }, PAGE_DIR);
    cachedScripts = [...html.matchAll(/<script(?:\s[^>]*)?>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
  }
  return cachedScripts;
}

/** The document's main script (the one carrying the build settings). */
export function pageScript() {
  const script = pageScripts().find((b) => b.includes('const BUILD_SETTINGS'));
  if (!script) throw new Error('the built page has no main script');
  return script;
}

/** A stand-in element: classes, text, value, attributes and listeners. */
export class FakeElement {
  constructor(id, attributes = {}) {
    this.id = id;
    this.attributes = { ...attributes };
    this.classes = new Set();
    this.textContent = '';
    this.innerHTML = '';
    this.value = '';
    this.type = '';
    this.disabled = false;
    this.dataset = {};
    this.listeners = {};
    this.focused = 0;
    const element = this;
    this.classList = {
      add: (...c) => c.forEach((x) => element.classes.add(x)),
      remove: (...c) => c.forEach((x) => element.classes.delete(x)),
      contains: (c) => element.classes.has(c),
      toggle: (c, force) => {
        const on = force === undefined ? !element.classes.has(c) : !!force;
        if (on) element.classes.add(c); else element.classes.delete(c);
        return on;
      },
    };
  }
  get className() { return [...this.classes].join(' '); }
  set className(text) { this.classes = new Set(String(text).split(/\s+/).filter(Boolean)); }
  get hidden() { return this.classes.has('hidden'); }
  getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; }
  setAttribute(name, value) { this.attributes[name] = String(value); }
  hasAttribute(name) { return name in this.attributes; }
  addEventListener(type, fn) { (this.listeners[type] ||= []).push(fn); }
  focus() { this.focused++; }
  /** Nothing is laid out here: no boxes. */
  getClientRects() { return []; }
  /** Markup written to innerHTML is not parsed here: no child elements to find. */
  querySelectorAll() { return []; }
  querySelector() { return null; }
}

/** Local storage over a Map (shared between page loads when the same one is passed again). */
export function fakeStorage(entries = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => { map.set(k, String(v)); },
    removeItem: (k) => { map.delete(k); },
  };
}

/** An answer of the stand-in fetch: status and body text (objects are sent as JSON). */
export function answer(status, body = '') {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  return { status, ok: status >= 200 && status <= 299, text: async () => text };
}

/**
 * A stand-in fetch that records each call ({url, path, method, headers, body, cache}) and answers
 * with `respond(call, index)`: an answer(), or an Error to throw as a network failure.
 */
export function fakeFetch(respond) {
  const calls = [];
  const fetch = async (url, options = {}) => {
    const call = {
      url,
      path: String(url).replace(TEST_SETTINGS.backendUrl, ''),
      method: options.method,
      headers: { ...(options.headers || {}) },
      body: options.body === undefined ? undefined : JSON.parse(options.body),
      cache: options.cache,
    };
    calls.push(call);
    const reply = await respond(call, calls.length - 1);
    if (reply instanceof Error) throw reply;
    return reply;
  };
  fetch.calls = calls;
  return fetch;
}

/**
 * Runs the page script in a fresh context. Options: storage, fetch, now (seconds since the
 * epoch, frozen), crypto (false for none), online, elements (extra FakeElements to register).
 * Returns the context with helpers: el(id), get(name), set(name, value), booted(), opened, reloads.
 */
export function loadPage(options = {}) {
  const elements = new Map();
  const extra = options.elements || [];
  const el = (id) => {
    if (!elements.has(id)) elements.set(id, new FakeElement(id));
    return elements.get(id);
  };
  const body = new FakeElement('body');
  const document = {
    body,
    getElementById: el,
    querySelectorAll: (selector) => {
      const m = /^\[([\w-]+)\]$/.exec(selector);
      return m ? extra.filter((e) => e.hasAttribute(m[1])) : [];
    },
  };
  const opened = [];
  const windowListeners = {};
  const consoleErrors = [];
  const sandbox = {
    document,
    localStorage: options.storage || fakeStorage(),
    fetch: options.fetch || fakeFetch(() => new TypeError('Failed to fetch')),
    navigator: { onLine: options.online !== false },
    location: { reloads: 0, reload() { this.reloads++; } },
    console: { error: (...a) => consoleErrors.push(a), log() {}, warn() {} },
    URL,
    setTimeout,
    clearTimeout,
    addEventListener: (type, fn) => { (windowListeners[type] ||= []).push(fn); },
    open: (...args) => { opened.push(args); return null; },
    scrollTo() {},
  };
  if (options.crypto !== false) sandbox.crypto = options.crypto || { randomUUID: () => '0f0e0d0c-0b0a-4908-8706-050403020100' };
  sandbox.window = sandbox;
  const ctx = vm.createContext(sandbox);
  if (options.now !== undefined) {
    vm.runInContext(`Date.now = () => ${options.now} * 1000;`, ctx);
  }
  vm.runInContext(pageScript(), ctx, { filename: 'index.html <script>' });
  ctx.el = el;
  ctx.opened = opened;
  ctx.windowListeners = windowListeners;
  ctx.consoleErrors = consoleErrors;
  ctx.get = (name) => vm.runInContext(name, ctx);
  ctx.set = (name, value) => {
    ctx.__value = value;
    vm.runInContext(`${name} = globalThis.__value;`, ctx);
    delete ctx.__value;
  };
  ctx.setNow = (seconds) => vm.runInContext(`Date.now = () => ${seconds} * 1000;`, ctx);
  ctx.booted = async () => {
    for (let i = 0; i < 200 && body.dataset.boot !== 'done'; i++) await new Promise((r) => setTimeout(r, 1));
    if (body.dataset.boot !== 'done') throw new Error('boot did not finish');
  };
  return ctx;
}

/** Values made in the page's context compared as plain data. */
export function plain(value) {
  return JSON.parse(JSON.stringify(value));
}
