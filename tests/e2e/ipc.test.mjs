// The page's command call through the bridge: the application's commands, the plug-ins, refusals.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { appForFile } from './lib/file-app.mjs';

const app = appForFile();

test('every start begins locked', async () => {
  assert.deepEqual(await app.invoke('get_session'), { err: 'Vault is locked' });
});

test('check_vault answers false, then true once a vault exists', async () => {
  const folder = app.tempDir('vault');
  assert.deepEqual(await app.invoke('check_vault', { vaultPath: folder }), { ok: false });
  assert.deepEqual(await app.invoke('check_vault', { vaultPath: join(folder, 'missing') }), { ok: false });

  const created = await app.invoke('init_vault', { vaultPath: folder, username: 'Admin', passphrase: 'correct horse' });
  assert.ok(created.ok, JSON.stringify(created));
  assert.equal(created.ok.user.username, 'admin');
  assert.deepEqual(await app.invoke('check_vault', { vaultPath: folder }), { ok: true });
});

test('an unknown command and a malformed argument reject with their exact texts', async () => {
  assert.deepEqual(await app.invoke('no_such_command'), { err: 'Command no_such_command not found' });
  assert.deepEqual(await app.invoke('Check_vault', { vaultPath: '/' }), { err: 'Command Check_vault not found' });
  const refused = await app.invoke('check_vault', { vaultPath: 5 });
  assert.equal(typeof refused.err, 'string');
  assert.match(refused.err, /^invalid args `vaultPath` for command `check_vault`: /);
  assert.deepEqual(await app.invoke('get_config', { project: 'p' }), {
    err: 'invalid args `environment` for command `get_config`: command get_config missing required key environment',
  });
});

test('texts cross the bridge whole; commands without arguments run whatever comes with them', async () => {
  const folder = app.tempDir('whole');
  const created = await app.invoke('init_vault', { vaultPath: folder, username: 'admin', passphrase: 'pw' });
  assert.ok(created.ok, JSON.stringify(created));
  // A NUL inside a name is part of it: no command is named so, and nothing runs.
  assert.deepEqual(await app.invoke('lock_vault\u0000x'), { err: 'Command lock_vault\u0000x not found' });
  assert.deepEqual(await app.invoke('get_session\u0000junk'), { err: 'Command get_session\u0000junk not found' });
  assert.ok((await app.invoke('get_session')).ok);
  // A lone surrogate is text the native reader refuses; the commands that take no arguments run.
  const lone = { note: '\ud800' };
  assert.deepEqual(await app.invoke('lock_vault', lone), { ok: null });
  assert.deepEqual(await app.invoke('get_session', lone), { err: 'Vault is locked' });
  assert.deepEqual(await app.invoke('list_users', lone), { err: 'Access denied: Vault is locked' });
  const refused = await app.invoke('check_vault', { vaultPath: '\ud800' });
  assert.match(refused.err, /^invalid args for command check_vault: /);
});

test('refused plug-in commands reject before the plug-in runs', async () => {
  const folder = app.tempDir('refused');
  const source = join(folder, 'a.txt');
  writeFileSync(source, 'a');
  const cases = [
    ['plugin:fs|copy_file', { fromPath: source, toPath: join(folder, 'b.txt') }],
    ['plugin:fs|rename', { oldPath: source, newPath: join(folder, 'c.txt') }],
    ['plugin:fs|write_file', { path: join(folder, 'd.bin'), data: [1] }],
    ['plugin:opener|open_path', { path: folder }],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }],
    ['plugin:shell|execute', { program: 'true' }],
  ];
  for (const [cmd, args] of cases) {
    assert.deepEqual(await app.invoke(cmd, args), { err: `Command ${cmd} not allowed by ACL` }, cmd);
  }
  assert.equal(existsSync(join(folder, 'b.txt')) || existsSync(join(folder, 'c.txt')) || existsSync(join(folder, 'd.bin')), false);
  assert.equal(readFileSync(source, 'utf8'), 'a');
});

test('the file-system plug-in reads and writes whole text files anywhere', async () => {
  const folder = app.tempDir('fs');
  const file = join(folder, 'nested', 'appsettings.dev.json');
  assert.deepEqual(await app.invoke('plugin:fs|mkdir', { path: join(folder, 'nested'), recursive: true }), { ok: null });
  const text = '{\n  "name": "caf\u00e9 \u2014 \ud83d\udd11"\n}';
  assert.deepEqual(await app.invoke('plugin:fs|write_text_file', { path: file, contents: text }), { ok: null });
  assert.equal(readFileSync(file, 'utf8'), text);
  assert.deepEqual(await app.invoke('plugin:fs|read_text_file', { path: file }), { ok: text });
  assert.deepEqual(await app.invoke('plugin:fs|exists', { path: file }), { ok: true });
  const missing = await app.invoke('plugin:fs|read_text_file', { path: join(folder, 'none.json') });
  assert.match(missing.err, /none\.json: No such file or directory$/);
});

test('the page-side modules reach the plug-ins', async () => {
  // The page's own call resolves with the value and rejects with the text itself.
  const folder = app.tempDir('modules');
  const result = await app.session.executeAsync(
    `const [path, done] = arguments;
     const send = (cmd, args) => new Promise((resolve) => {
       const id = 2e9 + Math.floor(Math.random() * 1e6);
       document.addEventListener('tarnwick:ipc-reply:' + id, (e) => resolve(JSON.parse(e.detail.slice(1))),
         { once: true });
       document.dispatchEvent(new CustomEvent('tarnwick:ipc-request',
         { detail: JSON.stringify({ id, cmd, args: JSON.stringify(args) }), cancelable: true }));
     });
     send('plugin:fs|read_dir', { path }).then(done);`,
    folder,
  );
  assert.deepEqual(result, { ok: [] });
});
