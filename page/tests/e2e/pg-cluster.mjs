// A throwaway PostgreSQL cluster for browser tests that run the real cloud on PostgreSQL too:
// scripts/pg-scratch starts it on a Unix socket in a temporary folder (no TCP port), each cloud
// gets an empty database of its own, and `stop` removes the whole cluster.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PAGE_DIR } from './harness.mjs';

const PG_SCRATCH = path.resolve(PAGE_DIR, '..', 'scripts', 'pg-scratch');

/** The folder of PostgreSQL's programs (the newest installed), or '' when there is none. */
function postgresBin() {
  const root = '/usr/lib/postgresql';
  if (!fs.existsSync(root)) return '';
  const versions = fs.readdirSync(root).filter((v) => fs.existsSync(path.join(root, v, 'bin', 'initdb')));
  versions.sort((a, b) => Number(a) - Number(b));
  return versions.length ? path.join(root, versions.at(-1), 'bin') : '';
}

/** Whether this machine can start a scratch cluster (PostgreSQL's server programs are installed). */
export const HAVE_POSTGRES = Boolean(postgresBin());

/**
 * Starts a cluster; `database()` makes a fresh empty database and gives its URL.
 * @returns {{ database: () => string, stop: () => void }}
 */
export function startPgCluster() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenor-e2e-pg-'));
  execFileSync(PG_SCRATCH, ['start', dir], { stdio: ['ignore', 'pipe', 'pipe'] });
  let made = 0;
  return {
    database() {
      const name = `quenor_e2e_${++made}`;
      execFileSync(path.join(postgresBin(), 'createdb'), ['-h', dir, '-U', 'quenor', name], { stdio: ['ignore', 'pipe', 'pipe'] });
      return `postgresql://quenor@/${name}?host=${dir}`;
    },
    stop() {
      execFileSync(PG_SCRATCH, ['stop', dir], { stdio: ['ignore', 'pipe', 'pipe'] });
    },
  };
}
