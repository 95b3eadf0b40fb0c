#!/usr/bin/env node
// Builds the company console: the pieces listed in admin/pieces.txt (paths relative to page/,
// so the console takes the app's style sheets and images as they are), joined by the app page's
// joiner into one self-contained document, build/admin/index.html. quenor-cloud serves it at
// /admin and /set-password (setting `admin_file`, default <binary>/../admin/index.html) and writes
// its publishable key into it as it serves it, so one build serves every deployment and needs no
// build settings.
//
// Usage: node page/admin/build.mjs [--out FILE]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPage, BuildError } from '../build.mjs';

const pageDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const repoDir = path.dirname(pageDir);

/** The console document as text. */
export function buildConsole() {
  const html = buildPage({}, pageDir, { list: 'admin/pieces.txt' });
  if (!html.includes('%%QUENOR_PUBLISHABLE_KEY%%')) throw new BuildError('the console shell lacks the key marker');
  return html;
}

/** Builds the console and writes it to `out` (through a temporary file, so readers never see half). */
export function writeConsole(out) {
  const html = buildConsole();
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(`${out}.tmp`, html);
  fs.renameSync(`${out}.tmp`, out);
  return html;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  let out = path.join(repoDir, 'build', 'admin', 'index.html');
  if (args[0] === '--out' && args[1]) out = path.resolve(args[1]);
  else if (args.length) {
    console.error('usage: node page/admin/build.mjs [--out FILE]');
    process.exit(2);
  }
  try {
    const html = writeConsole(out);
    console.log(`console build: ${path.relative(process.cwd(), out)} (${Buffer.byteLength(html)} bytes)`);
  } catch (e) {
    if (!(e instanceof BuildError)) throw e;
    console.error(`console build: ${e.message}`);
    process.exit(1);
  }
}
