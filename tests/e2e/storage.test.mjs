// The web view's profile: local storage survives a restart; the vault does not stay unlocked.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { appForFile } from './lib/file-app.mjs';

const app = appForFile();

test('local storage survives a restart of the program', async () => {
  // (Not the recent-vault entry: the unlock screen forgets one whose folder holds no vault.)
  const record = JSON.stringify({ written: 'before the restart', text: 'caf\u00e9 \u2014' });
  await app.session.execute(
    `localStorage.setItem('e2e:probe', arguments[0]); localStorage.setItem('tarnwick:theme', 'light');`,
    record,
  );
  await app.restart();
  assert.equal(await app.session.execute(`return localStorage.getItem('e2e:probe')`), record);
  assert.deepEqual(await app.session.execute(`return [...document.documentElement.classList].sort()`), ['dark', 'light']);
  assert.equal(await app.session.execute(`return localStorage.getItem('tarnwick:theme')`), 'light');
  assert.ok(existsSync(join(app.dataDir, 'com.tarnwick.app')), 'the profile lives under the data folder');
});

test('a restart begins locked even after a vault was open', async () => {
  const folder = app.tempDir('vault');
  const created = await app.invoke('init_vault', { vaultPath: folder, username: 'admin', passphrase: 'pass phrase' });
  assert.ok(created.ok, JSON.stringify(created));
  assert.ok((await app.invoke('get_session')).ok);
  await app.restart();
  assert.deepEqual(await app.invoke('get_session'), { err: 'Vault is locked' });
  assert.deepEqual(await app.invoke('check_vault', { vaultPath: folder }), { ok: true });
});
