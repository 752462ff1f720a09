// Vault folders written outside the window, through the command driver of the build under test
// (one command-layer session per call, one JSON request a line):
//
//   prepareVault(dir, { admin, users, configs })   // a real vault folder, every request checked
//   runDriver([{ cmd: 'unlock_vault', args: {...} }, ...])   // -> [{ ok } | { err }, ...]
//   readVault(dir, { username, passphrase }, [['shop', 'production']])   // what the folder holds now

import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';

import { appBinary } from './harness.mjs';

/** The command driver built beside the program under test. */
export function driverBinary() {
  if (process.env.TARNWICK_COMMAND_DRIVER) return process.env.TARNWICK_COMMAND_DRIVER;
  // <build>/src/app/tarnwick_automation -> <build>/tests/tools/tarnwick_command_driver
  const guess = resolve(dirname(appBinary()), '..', '..', 'tests', 'tools', 'tarnwick_command_driver');
  if (!existsSync(guess)) throw new Error(`no command driver at ${guess}; set TARNWICK_COMMAND_DRIVER`);
  return guess;
}

/** Runs requests through one fresh command-layer session; answers come back parsed ({ok} or {err}). */
export function runDriver(requests) {
  const input = requests.map((r) => JSON.stringify(r)).join('\n') + '\n';
  const result = spawnSync(driverBinary(), [], { input, encoding: 'utf8', timeout: 60_000 });
  if (result.status !== 0) throw new Error(`command driver failed (${result.status}): ${result.stderr}`);
  const lines = result.stdout.trim().split('\n');
  if (lines.length !== requests.length) throw new Error(`driver answered ${lines.length} of ${requests.length}`);
  return lines.map((line) => JSON.parse(line));
}

/**
 * Writes a vault into `dir` through the command layer: the admin creates it, stores the documents
 * and adds the users. Every request must succeed; returns the answers.
 *   admin:   { username, passphrase }
 *   users:   [{ username, role, passphrase }]
 *   configs: [{ project, environment, data }]   data: any JSON value
 */
export function prepareVault(dir, { admin, users = [], configs = [] }) {
  const requests = [
    { cmd: 'init_vault', args: { vaultPath: dir, username: admin.username, passphrase: admin.passphrase } },
    ...configs.map((c) => ({
      cmd: 'store_config',
      args: { project: c.project, environment: c.environment, jsonContent: JSON.stringify(c.data) },
    })),
    ...users.map((u) => ({ cmd: 'add_user', args: { username: u.username, role: u.role, newPassphrase: u.passphrase } })),
  ];
  const answers = runDriver(requests);
  answers.forEach((answer, i) => {
    if (!('ok' in answer)) throw new Error(`${requests[i].cmd} failed: ${JSON.stringify(answer)}`);
  });
  return answers;
}

/**
 * Reads what the vault folder holds now, through a session of its own (a new unlock from disk, not
 * the window's session): { session, configs: { 'project/environment': ConfigView | { err } } }.
 */
export function readVault(dir, { username, passphrase }, documents = []) {
  const answers = runDriver([
    { cmd: 'unlock_vault', args: { vaultPath: dir, username, passphrase } },
    ...documents.map(([project, environment]) => ({ cmd: 'get_config', args: { project, environment } })),
  ]);
  if (!('ok' in answers[0])) throw new Error(`unlock failed: ${JSON.stringify(answers[0])}`);
  const configs = {};
  documents.forEach(([project, environment], i) => {
    const answer = answers[i + 1];
    configs[`${project}/${environment}`] = 'ok' in answer ? answer.ok : { err: answer.err };
  });
  return { session: answers[0].ok, configs };
}

/** A flat object of `count` string members, for documents with a known number of properties. */
export function properties(count, prefix = 'Key') {
  return Object.fromEntries(Array.from({ length: count }, (_, i) => [`${prefix}${i + 1}`, `value-${i + 1}`]));
}
