// The joined page script (and the company console's) passes TypeScript's checker for JavaScript (`// @ts-check`, checkJs):
// wrong property names, wrong argument counts, calls of functions that do not exist and values
// of the wrong kind are found before the page runs. Types are given with JSDoc in the pieces, and
// every parameter has one (noImplicitAny). The answer of every cloud function has its type in
// src/shared/answers.generated.js (written by the cloud's build from the functions' declarations),
// joined into each check ahead of the scripts, so each field the page reads of an answer is checked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pageScripts } from './page-context.mjs';
import { buildConsole } from '../../admin/build.mjs';

const require = createRequire(import.meta.url);
const TSC = require.resolve('typescript/bin/tsc');

/**
 * The checker's findings, each with the piece and line it points at: the joined script marks
 * where each piece starts ("/* ---- src/x.js ---- *\/").
 */
function findings(output, script) {
  const lines = script.split('\n');
  return output.split('\n').filter((l) => /error TS\d+/.test(l)).map((l) => {
    const m = /\((\d+),(\d+)\): (.*)$/.exec(l);
    if (!m) return l;
    const at = Number(m[1]);
    let piece = '?';
    let start = 0;
    for (let i = 0; i < at; i++) {
      const marker = /^\/\* ---- (\S+\.js) ---- \*\/$/.exec(lines[i]);
      if (marker) { piece = marker[1]; start = i + 1; }
    }
    return `${piece}:${at - start}: ${m[3]}`;
  });
}

const ANSWER_TYPES = fs.readFileSync(new URL('../../src/shared/answers.generated.js', import.meta.url), 'utf8');

/** Runs the checker over one script (all of a document's blocks joined) and fails on any finding. */
async function typecheck(t, joined) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenor-typecheck-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const script = '// @ts-check\n/* ---- src/shared/answers.generated.js ---- */\n' + ANSWER_TYPES + '\n' + joined;
  const file = path.join(dir, 'index.js');
  fs.writeFileSync(file, script);
  const { code, output } = await new Promise((resolve) => {
    execFile(process.execPath, [TSC, '--checkJs', '--allowJs', '--noEmit', '--target', 'es2022',
      '--lib', 'es2022,dom,dom.iterable', '--noImplicitAny', file], { cwd: dir },
    (error, stdout, stderr) => resolve({ code: error ? error.code : 0, output: stdout + stderr }));
  });
  assert.deepEqual(findings(output, script), []);
  assert.equal(code, 0, output);
}

test('the joined page script passes tsc --checkJs --noImplicitAny', async (t) => {
  // Every script block of the document shares one global scope, so they are checked together.
  await typecheck(t, pageScripts().join('\n'));
});

test('the company console\'s joined script passes tsc --checkJs --noImplicitAny', async (t) => {
  const html = buildConsole();
  await typecheck(t, [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]).join('\n'));
});
